#include "pages/testmode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image/processdisp.h"
#include "input/input_devices.h"
#include "pages/page.h"
#include "pages/version_file.h"
#include "text/graphics.h"
#include "text/textdraw.h"

char* model_disp;
char* data_code_disp;
char* system_version_disp;
char* pcba_version_disp;
char* verstion_disp;
char* checksun_disp;
uint8_t testmdoe_change;

namespace {

char* copy_of(std::string_view text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::snprintf(out, text.size() + 1, "%.*s", static_cast<int>(text.size()), text.data());
  return out;
}

// Takes the raw line: its copy (or, for the check-sum, its first word)
// becomes the display text, and the raw text is released.
void take(char*& raw, char*& disp, bool first_word) {
  if (raw == nullptr) return;
  std::string_view text(raw);
  if (first_word) {
    const auto start = text.find_first_not_of(' ');
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    text = text.substr(0, text.find(' '));
  }
  std::free(disp);
  disp = copy_of(text);
  std::free(raw);
  raw = nullptr;
}

int testmode_init(const char*) {
  std::puts("=====init testmode======");
  loadres_sysinformation();
  testmdoe_change = 1;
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
  if (testmdoe_change != 1) return 0;
  drawcolor(0xff000000);
  gr_color(255, 255, 255, 255);
  const char* rows[6] = {model_disp,        data_code_disp, system_version_disp,
                         pcba_version_disp, verstion_disp,  checksun_disp};
  for (int i = 0; i < 6; ++i)
    if (rows[i]) draw_text(rows[i], -1, 270 + 30 * i, 1);
  testmdoe_change = 0;
  return 0;
}

}  // namespace

int loadres_sysinformation() {
  char* raw[6] = {};
  loadversion(&raw[0], &raw[1], &raw[2], &raw[3], &raw[4], &raw[5]);
  char** disp[6] = {&model_disp,        &data_code_disp, &system_version_disp,
                    &pcba_version_disp, &verstion_disp,  &checksun_disp};
  for (int i = 0; i < 6; ++i) take(raw[i], *disp[i], i == 5);
  return 0;
}

void unloadres_sysinformation() {
  for (char** disp : {&model_disp, &data_code_disp, &system_version_disp, &pcba_version_disp,
                      &verstion_disp, &checksun_disp}) {
    std::free(*disp);
    *disp = nullptr;
  }
}

// The factory route: the system information, then the key test.
const page testmode_page = {"testmode", testmode_init, testmode_deinit, testmode_onkey,
                            testmode_onrender, &testqa_page};
