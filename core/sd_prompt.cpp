#include "core/sd_prompt.h"

#include "base/sys_path.h"
#include "base/tick.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "image/processdisp.h"
#include "input/input_devices.h"
#include "sound/keytone.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace {

// The box, centred on a 1280 x 720 frame and kept inside smaller ones.
constexpr int kBoxWidth = 640;
constexpr int kBoxHeight = 220;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 56;

void fill(int x, int y, int w, int h) { gr_fill(x, y, x + w, y + h); }

}  // namespace

void parse_sdcard_key(uint16_t code, int32_t value, uint16_t) {
  if (value != 1) return;
  switch (code) {
    case KEYCODE_LEFT:
    case KEYCODE_RIGHT:
      msgbox_sel = msgbox_sel == 0 ? 1 : 0;
      loadkeytone(0);
      keytone_play();
      messagebox_sel = 0;
      return;
    case KEYCODE_WEST:
    case KEYCODE_TR:
      sdCardInit = 0;
      if (msgbox_sel == 1) {
        switch_page(&browser_page, zr::sys_path("/sdcard/game").c_str());
      } else {
        sdCardExist = 0;
        draw_menu(curindex);
        rungame_time = GetTickCount();
      }
      return;
    default:
      return;
  }
}

void dismiss_sd_card() {
  sdCardExist = 0;
  sdCardInit = 0;
  browser_local_game = 0;
  if (pagemode) pagemode->deinit();
  pagemode = nullptr;
  pagemode_init = 0;
  prepaint = curindex;
  show_paint = 1;
  rungame_time = GetTickCount();
}

void sd_card_follow() {
  if (sdCardExist == 1) {
    if (!pagemode && sdCardInit == 0) {
      // Over the menu, not over a preview whose keys the prompt takes.
      isSecondpage = 0;
      sdCardInit = 1;
      messagebox_sel = 0;
    }
    return;
  }
  if (sdCardInit == 1) {
    sdCardInit = 0;
    prepaint = curindex;
    show_paint = 1;
  }
  // A page of the card that is gone must not keep its stale list.
  if (pagemode && browser_local_game == 0) dismiss_sd_card();
}

void draw_sd_prompt() {
  draw_menu(curindex);
  const int fw = g_fb.width, fh = g_fb.height;
  const int x = (fw - kBoxWidth) / 2, y = (fh - kBoxHeight) / 2;
  gr_color(0, 0, 0, 200);
  fill(x, y, kBoxWidth, kBoxHeight);
  gr_color(255, 255, 255, 255);
  fill(x, y, kBoxWidth, 3);
  fill(x, y + kBoxHeight - 3, kBoxWidth, 3);
  draw_text("SD card found", -1, y + 30, 1);
  const char* labels[2] = {"Back to menu", "Open its games"};
  for (int choice = 0; choice < 2; ++choice) {
    // "Open" on the left, "Back" on the right.
    const int bx = choice == 1 ? x + 60 : x + kBoxWidth - 60 - kButtonWidth;
    const int by = y + kBoxHeight - 40 - kButtonHeight;
    if (choice == msgbox_sel) {
      gr_color(230, 170, 40, 255);
    } else {
      gr_color(70, 70, 80, 255);
    }
    fill(bx, by, kButtonWidth, kButtonHeight);
    gr_color(255, 255, 255, 255);
    text_out(labels[choice], bx, by, kButtonWidth, kButtonHeight, 0);
  }
  messagebox_sel = 1;
}
