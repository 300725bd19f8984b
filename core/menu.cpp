#include "core/menu.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sys_path.h"
#include "base/tick.h"
#include "core/launcher_state.h"
#include "image/processdisp.h"
#include "input/input_devices.h"
#include "sound/keytone.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace menu {
int32_t index;
int32_t line_sel;
uint32_t prev_time;
}  // namespace menu

namespace {

constexpr const char* kImages = "/usr/share/zirurez/res/images/";
constexpr const char* kKeyMode = "/sys/devices/platform/usb_control/key_mode";
constexpr uint32_t kHoldMs = 5000;

void shell(const std::string& command) {
  // What the firmware's commands return is of no consequence here.
  [[maybe_unused]] const int rc = std::system(command.c_str());
}

void play_tone(uint8_t tone) {
  loadkeytone(tone);
  keytone_play();
}

bool is_confirm(uint16_t code) { return code == KEYCODE_WEST || code == KEYCODE_TR; }

// Asks the renderer for the menu with the selection highlighted.
void repaint() {
  prepaint = static_cast<uint8_t>(menu::index);
  show_paint = 1;
}

void press(uint16_t code) {
  using menu::index;
  using menu::line_sel;
  switch (code) {
    case KEYCODE_UP:
      if (isSecondpage) return;
      play_tone(0);
      line_sel = line_sel == 0 ? 1 : 0;
      index = line_sel == 0 ? index % 5 : index % 5 + 5;
      repaint();
      return;
    case KEYCODE_DOWN:
      if (isSecondpage) return;
      play_tone(0);
      if (line_sel == 1) {
        browser_local_game = 1;
        switch_page(&browser_page, zr::sys_path("/sdcard/games_list").c_str());
      } else {
        line_sel = 1;
        index = index % 5 + 5;
      }
      repaint();
      return;
    case KEYCODE_LEFT:
      if (isSecondpage) return;
      play_tone(0);
      if (line_sel == 0) {
        index = index > 0 ? index - 1 : 4;
      } else {
        index = index > 5 ? index - 1 : 9;
      }
      repaint();
      return;
    case KEYCODE_RIGHT:
      if (isSecondpage) return;
      play_tone(0);
      if (line_sel == 0) {
        index = index < 4 ? index + 1 : 0;
      } else {
        index = index < 9 ? index + 1 : 5;
      }
      repaint();
      return;
    case KEYCODE_WEST:
    case KEYCODE_TR:
      if (isSecondpage == 0) {
        play_tone(1);
        isSecondpage = 1;
        p2_status = 1;
        repaint();
      } else {
        p2_status = 0;
      }
      return;
    case KEYCODE_TL:
      menu::prev_time = GetTickCount();
      return;
    default:
      return;
  }
}

}  // namespace

void parse(uint16_t code, int32_t value, uint16_t) {
  if (value == 1) {
    press(code);
  } else if (value == 2) {
    if (code == KEYCODE_TL && isSecondpage == 1 && GetTickCount() - menu::prev_time > kHoldMs) {
      isSecondpage = 0;
      repaint();
    }
  } else if (value == 0) {
    if (is_confirm(code) && isSecondpage == 1 && p2_status == 0) {
      play_tone(1);
      setGameIndex(menu::index);
      rungame();
    }
  }
}

void setGameIndex(int index) {
  startgame = static_cast<uint8_t>(index);
  prepaint = static_cast<uint8_t>(index);
}

void rungame() {
  disablekey = 1;
  isSecondpage = 0;
  rungame_time = 0;
  keytone_exit();
  gr_color(255, 255, 255, 255);
  drawcolor(0xff000000);
  // A device that keeps its own copy of the screen shows the black only once told.
  displayframe();

  char cmd[256] = {};
  const std::string key_mode_on = "echo 3 > " + zr::sys_path(kKeyMode);
  const char* script = "/data/start1.sh";
  if (startgame == 8) {
    shell(key_mode_on);
    script = "/data/start.sh";
  } else if (startgame == 1 || startgame == 4) {
    shell(key_mode_on);
  }
  std::snprintf(cmd, sizeof cmd, "%s %d", zr::sys_path(script).c_str(), startgame);
  shell(cmd);
  // What was pressed during the game was meant for the game; what comes
  // from now on, while the display comes back, is for the menu.
  keyboard_discard_pending();
  shell("sync &");

  deinitfb();
  initfb();
  // The frame may lie elsewhere now: text must not draw into the old one.
  init_text(getframe());
  draw_menu(curindex);
  // The plane update showed the new frame before the menu was drawn into it.
  displayframe();
  shell("echo 0 > " + zr::sys_path(kKeyMode));
  shell("echo 3 > " + zr::sys_path("/proc/sys/vm/drop_caches"));
  disablekey = 0;
}

void showpage(int, int n) {
  char path[256] = {};
  const int len = std::snprintf(path, sizeof path, "%sgame%d_prev.jpg",
                                zr::sys_path(kImages).c_str(), n);
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return;  // a cut path is another file
  preshowpage(path);
}

void preloadinit(const char* dir, int n, bmap* bm) {
  char path[128] = {};
  const int len = std::snprintf(path, sizeof path, "%sgame_%d.png", dir, n);
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) {
    std::fprintf(stderr, "%sgame_%d.png: path too long\n", dir, n);
    return;
  }
  load_image(path, bm, 0, 0, 1);
}

void predestroy() {
  unload_image(&game_ground_bmap);
  unload_image(&list_sel_bmap);
  for (bmap& icon : game_icon_bmap) unload_image(&icon);
}

void loadkeytone(uint8_t tone) {
  const char* file = tone == 0   ? "/usr/local/share/zirurez/res/music/menu_change.wav"
                     : tone == 1 ? "/usr/local/share/zirurez/res/music/select_ding.wav"
                                 : nullptr;
  if (!file) return;
  keytone_exit();
  keytone_init(zr::sys_path(file).c_str());
}
