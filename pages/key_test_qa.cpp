#include "pages/key_test_qa.h"

#include <cstdio>
#include <string>

#include "base/sys_path.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/page.h"

testqa_state testqa;

namespace {

constexpr uint16_t qa_keys[8] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080};

struct tracked_key {
  uint16_t code;
  uint16_t bit;
};
constexpr tracked_key kKeys[] = {
    {KEY_B, 0x0001},     {KEY_UP, 0x0002},    {KEY_DOWN, 0x0004},
    {KEY_LEFT, 0x0008},  {KEY_RIGHT, 0x0010}, {BTN_WEST, 0x0020},
    {BTN_TL, 0x0040},    {BTN_TR, 0x0080},    {BTN_SOUTH, 0x0100},
    {BTN_NORTH, 0x0200}, {BTN_START, 0x0400}, {BTN_SELECT, 0x0800},
    {BTN_TL2, 0x1000},   {BTN_TR2, 0x2000},
};

uint16_t bit_of(uint16_t code) {
  for (const tracked_key& k : kKeys)
    if (k.code == code) return k.bit;
  return 0;
}

// The slot's two pictures are entries 2k and 2k + 1.
constexpr int kSlotX[8] = {600, 593, 593, 500, 690, 500, 500, 690};
constexpr int kSlotY[8] = {70, 160, 347, 253, 253, 430, 520, 520};

// "<images>/<name>_<i>.png" into entry `entry`, at its slot's position.
void load(const char* name, int i, int entry) {
  char path[256] = {};
  const int len = std::snprintf(path, sizeof path, "%s%s_%d.png",
                                zr::sys_path("/usr/share/zirurez/res/images/").c_str(), name, i);
  // A cut path would name another file.
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return;
  const int slot = entry / 2;
  load_image(path, &testqa.test_key_bmap[entry], kSlotX[slot], kSlotY[slot], 0);
}

void black() { drawcolor(0xff000000); }

int qa_init(const char*) {
  std::puts("=====init qa test======");
  // A record takes a picture only when empty: a new run reloads them all.
  qa_predestroy();
  testqa = testqa_state{};
  qa_preinit();
  // Drawn by the render that follows, blank first: START calls this from
  // the key handler, which never draws.
  testqa.testqa_change = true;
  return 0;
}

int qa_deinit() {
  qa_predestroy();
  return 0;
}

int qa_onkey(uint16_t code, int32_t value) {
  if (value == 0) {
    if (const uint16_t bit = bit_of(code)) testqa.gkey_qa &= static_cast<uint16_t>(~(2 * bit - 1));
    testqa.testqa_change = true;
    return 0;
  }
  if (value != 1) return 0;
  // Once the result is on screen, START runs the test again and SELECT
  // leaves it; while it runs they count as any other key.
  if (testqa.key_test_success) {
    if (code == BTN_START) return qa_init(nullptr);
    if (code == BTN_SELECT) return 1;
  }
  testqa.gkey_qa |= bit_of(code);
  if (testqa.qa_key_num_cnt <= 7) {
    const uint16_t expected = qa_keys[testqa.qa_key_num_cnt];
    if (testqa.gkey_qa == expected) {
      ++testqa.qa_key_num_cnt;
    } else if ((testqa.gkey_qa & expected) == 0) {
      testqa.qa_key_test_status = false;
    }
  }
  testqa.testqa_change = true;
  return 0;
}

int qa_onrender() {
  if (testqa.key_test_success || !testqa.testqa_change) return 0;
  if (!testqa.cleared) {
    black();
    testqa.cleared = true;
  }
  if (!testqa.qa_key_test_status) {
    black();
    gr_color(255, 0, 0, 255);
    draw_text("Key fail", -1, -1, 1);
    testqa.key_test_success = true;
  } else if (testqa.qa_key_num_cnt <= 7) {
    gr_color(255, 255, 255, 255);
    draw_text("QA/QC mode", -1, 620, 1);
    for (int k = 0; k < 8; ++k)
      drawrect(&testqa.test_key_bmap[2 * k + (k == testqa.qa_key_num_cnt ? 1 : 0)]);
  }
  if (testqa.qa_key_num_cnt == 8 && testqa.qa_key_test_status) {
    black();
    gr_color(0, 255, 0, 255);
    draw_text("Key Test Success", -1, -1, 1);
    testqa.key_test_success = true;
  }
  testqa.testqa_change = false;
  return 0;
}

}  // namespace

void qa_preinit() {
  for (int i = 0; i < 2; ++i) {
    load("up", i, 2 + i);
    load("down", i, 4 + i);
    load("left", i, 6 + i);
    load("right", i, 8 + i);
    load("button", i, 12 + i);
    load("button", i, 14 + i);
    load("button", i, 0 + i);
    load("button", i, 10 + i);
  }
}

void qa_predestroy() {
  for (bmap& bm : testqa.test_key_bmap) unload_image(&bm);
}

const page testqa_page = {"testqa", qa_init, qa_deinit, qa_onkey, qa_onrender};
