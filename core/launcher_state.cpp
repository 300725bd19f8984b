#include "core/launcher_state.h"

#include "base/tick.h"
#include "core/menu.h"
#include "image/processdisp.h"

const page* pagemode;
uint8_t pagemode_init;
uint8_t browser_local_game;
std::atomic<uint8_t> sdCardExist;
uint8_t sdCardInit;
uint8_t msgbox_sel;
uint8_t messagebox_sel;
uint8_t isSecondpage;
uint8_t p2_status = 1;
uint8_t prepaint;
uint8_t show_paint;
uint8_t curindex;
uint8_t startgame;
uint32_t rungame_time;
std::atomic<int> need_reinit_input;

void switch_page(const page* p, const char* arg) {
  if (pagemode) pagemode->deinit();
  pagemode = p;
  p->init(arg);
  pagemode_init = 1;
}

void deytestui() {
  if (pagemode) pagemode->deinit();
  if (isSecondpage == 0) {
    draw_menu(curindex);
  } else {
    showpage(0, curindex);
  }
  rungame_time = GetTickCount();
  pagemode = nullptr;
}

void draw_menu(int index) {
  drawfullscreen(&game_ground_bmap);
  if (index >= 0 && index < 10) drawrect(&game_icon_bmap[index]);
}
