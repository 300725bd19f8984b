#include "core/sd_prompt.h"

#include "base/sys_path.h"
#include "base/tick.h"
#include "core/card_news.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "facade/drawing.h"
#include "text/draw_context.h"
#include "input/input_devices.h"
#include "sound/keytone.h"

namespace {

// The box, centred on a 1280 x 720 frame and kept inside smaller ones.
constexpr int kBoxWidth = 640;
constexpr int kBoxHeight = 220;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 56;

constexpr uint32_t kShade = zr::argb(0, 0, 0, 200);  // the menu shows through the box
constexpr uint32_t kWhite = zr::argb(255, 255, 255, 255);
constexpr uint32_t kChosen = zr::argb(230, 170, 40, 255);
constexpr uint32_t kButton = zr::argb(70, 70, 80, 255);

void fill(zr::draw_context& ctx, int x, int y, int w, int h, uint32_t colour) {
  ctx.fill(x, y, x + w, y + h, colour);
}

}  // namespace

void parse_sdcard_key(uint16_t code, int32_t value, uint16_t) {
  launcher_state& s = launcher;
  if (value != 1) return;
  switch (code) {
    case KEY_LEFT:
    case KEY_RIGHT:
      s.msgbox_sel = s.msgbox_sel == 0 ? 1 : 0;
      loadkeytone(0);
      keytone_play();
      s.prompt_must_draw = true;
      return;
    case BTN_WEST:
    case BTN_TR:
      s.sdCardInit = false;
      if (s.msgbox_sel == 1) {
        switch_page(&browser_page, zr::sys_path("/sdcard/game").c_str());
      } else {
        dismiss_sd_card(s);
      }
      return;
    default:
      return;
  }
}

void dismiss_sd_card(launcher_state& s) {
  s.card_dismissed = true;
  s.sdCardInit = false;
  deytestui();
}

void sd_card_follow(launcher_state& s, const card_news& news) {
  if (news.removed != s.cards_removed) {
    // The card that was in is gone, whatever came after it: a page that had
    // its keys must not keep its list.
    s.cards_removed = news.removed;
    s.sdCardExist = false;
    s.card_dismissed = false;
    s.sdCardInit = false;
    if (s.pagemode && !s.browser_local_game) deytestui();
  }
  if (news.inserted != s.cards_inserted) {
    s.cards_inserted = news.inserted;
    if (news.present) {
      s.sdCardExist = true;
      s.card_dismissed = false;
    }
  }
  if (on_card_route(s) && !s.pagemode && !s.sdCardInit) {
    // Over the menu, not over a preview whose keys the prompt takes.
    s.isSecondpage = false;
    s.sdCardInit = true;
    s.prompt_must_draw = true;
  }
}

void draw_sd_prompt(launcher_state& s, zr::draw_context& ctx) {
  draw_menu(s.index);
  const int fw = g_fb.width, fh = g_fb.height;
  const int x = (fw - kBoxWidth) / 2, y = (fh - kBoxHeight) / 2;
  fill(ctx, x, y, kBoxWidth, kBoxHeight, kShade);
  fill(ctx, x, y, kBoxWidth, 3, kWhite);
  fill(ctx, x, y + kBoxHeight - 3, kBoxWidth, 3, kWhite);
  ctx.text("SD card found", -1, y + 30, true, kWhite);
  const char* labels[2] = {"Back to menu", "Open its games"};
  for (int choice = 0; choice < 2; ++choice) {
    // "Open" on the left, "Back" on the right.
    const int bx = choice == 1 ? x + 60 : x + kBoxWidth - 60 - kButtonWidth;
    const int by = y + kBoxHeight - 40 - kButtonHeight;
    fill(ctx, bx, by, kButtonWidth, kButtonHeight, choice == s.msgbox_sel ? kChosen : kButton);
    ctx.text_in_box(labels[choice], bx, by, kButtonWidth, kButtonHeight, false, kWhite);
  }
  s.prompt_must_draw = false;
}
