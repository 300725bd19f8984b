#include "pages/testmode.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/page.h"
#include "pages/version_file.h"

testmode_state testmode;

namespace {

// The rows in the order the file holds and the page shows them.
std::array<std::optional<std::string>*, 6> rows() {
  return {&testmode.model_disp,        &testmode.data_code_disp, &testmode.system_version_disp,
          &testmode.pcba_version_disp, &testmode.verstion_disp,  &testmode.checksun_disp};
}

// The row's text from the raw line (for the check-sum, its first word); the
// raw text is released.
std::optional<std::string> take(char*& raw, bool first_word) {
  if (raw == nullptr) return std::nullopt;
  std::string_view text(raw);
  if (first_word) {
    const auto start = text.find_first_not_of(' ');
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    text = text.substr(0, text.find(' '));
  }
  std::string row(text);
  std::free(raw);
  raw = nullptr;
  return row;
}

int testmode_init(const char*) {
  std::puts("=====init testmode======");
  loadres_sysinformation();
  testmode.testmdoe_change = true;
  return 0;
}

int testmode_deinit() {
  unloadres_sysinformation();
  return 0;
}

int testmode_onkey(uint16_t code, int32_t value) {
  return value == 1 && (code == BTN_WEST || code == BTN_TR) ? 1 : 0;
}

int testmode_onrender() {
  if (!testmode.testmdoe_change) return 0;
  drawcolor(0xff000000);
  gr_color(255, 255, 255, 255);
  int i = 0;
  for (const std::optional<std::string>* row : rows()) {
    if (*row) draw_label((*row)->c_str(), -1, 270 + 30 * i, 1);
    ++i;
  }
  testmode.testmdoe_change = false;
  return 0;
}

}  // namespace

int loadres_sysinformation() {
  std::array<char*, 6> raw{};
  loadversion(&raw[0], &raw[1], &raw[2], &raw[3], &raw[4], &raw[5]);
  const auto shown = rows();
  for (std::size_t i = 0; i < raw.size(); ++i) *shown[i] = take(raw[i], i == 5);
  return 0;
}

void unloadres_sysinformation() { testmode = testmode_state{}; }

// The factory route: the system information, then the key test.
const page testmode_page = {"testmode", testmode_init, testmode_deinit, testmode_onkey,
                            testmode_onrender, &testqa_page};
