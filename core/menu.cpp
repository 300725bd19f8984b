/*
 * Runs the launcher's menu of ten games in two rows of five, plus its preview step. Keys change
 * index and line_sel in the launcher record, the first confirm opens the preview, and releasing
 * confirm after a second press starts the game through a start script. The menu's pictures load
 * through a picture_loader built on a picture_cache. Each draw waits for the records it shows, and
 * predestroy waits for the cache's writes before dropping the loader, the cache and the records.
 */
#include "core/menu.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/sys_path.h"
#include "core/launcher_state.h"
#include "facade/drawing.h"
#include "image/picture_loader.h"
#include "input/key_codes.h"
#include "pages/outside_program.h"
#include "sound/keytone.h"

namespace {

// The menu's pictures: the background, the ten icons, and the list bar.
bmap game_ground_bmap;
// Icon i belongs to game i: games 0 to 4 are the top row, 5 to 9 the bottom.
bmap game_icon_bmap[10];
bmap list_sel_bmap;

// How they are loaded: on every core, through the picture cache.
std::unique_ptr<zr::picture_cache> menu_cache;
// Always reset before menu_cache, because it was built on the cache's pointer.
std::unique_ptr<zr::picture_loader> menu_loader;

constexpr const char* kImages = "/usr/share/zirurez/res/images/";

void play_tone(uint8_t tone) {
  loadkeytone(tone);
  keytone_play();
}

bool is_confirm(uint16_t code) { return code == BTN_WEST || code == BTN_TR; }

void press(uint16_t code) {
  launcher_state& s = launcher;
  int32_t& index = s.index;
  int32_t& line_sel = s.line_sel;
  switch (code) {
    case KEY_UP:
      if (s.isSecondpage) return;
      play_tone(0);
      // UP toggles the row and keeps the column: index 7 (bottom, column 2) becomes 2, and 2
      // becomes 7.
      line_sel = line_sel == 0 ? 1 : 0;
      index = line_sel == 0 ? index % 5 : index % 5 + 5;
      return;
    case KEY_DOWN:
      if (s.isSecondpage) return;
      play_tone(0);
      // DOWN on the bottom row leaves the menu for the browser of the local games; on the top row
      // it moves down in the same column.
      if (line_sel == 1) {
        s.browser_local_game = true;
        switch_page(&browser_page, zr::sys_path("/sdcard/games_list").c_str());
      } else {
        line_sel = 1;
        index = index % 5 + 5;
      }
      return;
    case KEY_LEFT:
      if (s.isSecondpage) return;
      play_tone(0);
      if (line_sel == 0) {
        // Wraps within the row: left from 0 goes to 4, and left from 5 goes to 9.
        index = index > 0 ? index - 1 : 4;
      } else {
        index = index > 5 ? index - 1 : 9;
      }
      return;
    case KEY_RIGHT:
      if (s.isSecondpage) return;
      play_tone(0);
      if (line_sel == 0) {
        index = index < 4 ? index + 1 : 0;
      } else {
        index = index < 9 ? index + 1 : 5;
      }
      return;
    case BTN_WEST:
    case BTN_TR:
      // The first confirm opens the preview with p2_status set; a second press clears it, which
      // arms the release handled in parse.
      if (!s.isSecondpage) {
        play_tone(1);
        s.isSecondpage = true;
        s.p2_status = true;
      } else {
        s.p2_status = false;
      }
      return;
    default:
      return;
  }
}

}  // namespace

void parse(uint16_t code, int32_t value, uint16_t) {
  launcher_state& s = launcher;
  // 1 is a press, 2 a repeat, 0 a release.
  if (value == 1) {
    press(code);
  } else if (value == 2) {
    // The loop hands BTN_TL's repeat on once its hold has lasted 5 s.
    if (code == BTN_TL && s.isSecondpage) {
      s.isSecondpage = false;
    }
  } else if (value == 0) {
    // The game starts on the release after the second press; the first press's release finds
    // p2_status still true and does nothing.
    if (is_confirm(code) && s.isSecondpage && !s.p2_status) {
      play_tone(1);
      setGameIndex(s.index);
      rungame();
    }
  }
}

void setGameIndex(int index) { launcher.startgame = static_cast<uint8_t>(index); }

void rungame() {
  launcher_state& s = launcher;
  s.isSecondpage = false;
  s.rungame_time = 0;
  const uint8_t startgame = s.startgame;
  // Game 8 has its own script, and games 1, 4 and 8 run in the other key mode.
  const char* script = startgame == 8 ? "/data/start.sh" : "/data/start1.sh";
  char cmd[256] = {};
  std::snprintf(cmd, sizeof cmd, "%s %d", zr::sys_path(script).c_str(), startgame);
  run_outside_program({
      .command = cmd,
      .other_key_mode = startgame == 1 || startgame == 4 || startgame == 8,
  });
}

void showpage(int, int n) {
  char path[256] = {};
  const int len = std::snprintf(path, sizeof path, "%sgame%d_prev.jpg",
                                zr::sys_path(kImages).c_str(), n);
  // Reaches preshowpage only with a path that fit whole into 256 bytes.
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return;  // a cut path is another file
  preshowpage(path);
}

namespace {

// "<dir>game_<n>.png" in `path`; false, and said, when it does not fit.
bool icon_path(const char* dir, int n, char (&path)[128]) {
  const int len = std::snprintf(path, sizeof path, "%sgame_%d.png", dir, n);
  if (len >= 0 && static_cast<std::size_t>(len) < sizeof path) return true;
  std::fprintf(stderr, "%sgame_%d.png: path too long\n", dir, n);
  return false;
}

}  // namespace

void preloadinit(const char* dir, int n, bmap* bm) {
  char path[128] = {};
  if (icon_path(dir, n, path)) load_image(path, bm, 0, 0, 1);
}

void start_menu_pictures(const std::string& dir, const std::string& cache_dir, int frame_width,
                         int frame_height) {
  // The old loader goes first, while the cache it was built on still exists.
  menu_loader.reset();
  menu_cache = std::make_unique<zr::picture_cache>(cache_dir, frame_width, frame_height);
  menu_loader = std::make_unique<zr::picture_loader>(menu_cache.get());
  // The first menu shows the background and the first game's icon.
  std::vector<zr::picture_job> jobs;
  // The background and icon 0 are marked first, since the first menu shows exactly these.
  jobs.push_back({.path = dir + "game_ground.png", .record = &game_ground_bmap, .form = bmap_form::fullscreen,
                  .first = true});
  for (int i = 0; i < 10; ++i) {
    char path[128] = {};
    // An icon whose path does not fit is left out and keeps an empty record.
    if (icon_path(dir.c_str(), i, path))
      jobs.push_back({.path = path, .record = &game_icon_bmap[i], .form = bmap_form::converted, .first = i == 0});
  }
  menu_loader->start(std::move(jobs));
}

void finish_menu_pictures() {
  if (menu_loader) menu_loader->finish();
}

void keep_menu_pictures() {
  if (menu_loader) menu_loader->finish_in_background();
}

void load_menu_pictures(const std::string& dir) {
  // Starts with an empty cache folder and zero size, then blocks until every picture is loaded.
  start_menu_pictures(dir, "", 0, 0);
  finish_menu_pictures();
}

void predestroy() {
  // The cache's writer reads the records until it is done.
  if (menu_loader) menu_loader->wait_stored();
  menu_loader.reset();
  menu_cache.reset();
  unload_image(&game_ground_bmap);
  unload_image(&list_sel_bmap);
  for (bmap& icon : game_icon_bmap) unload_image(&icon);
}

void loadkeytone(uint8_t tone) {
  const char* file = tone == 0   ? "/usr/local/share/zirurez/res/music/menu_change.wav"
                     : tone == 1 ? "/usr/local/share/zirurez/res/music/select_ding.wav"
                                 : nullptr;
  if (!file) return;
  // The previous tone is released before the new one loads; any tone other than 0 or 1 keeps the
  // current one.
  keytone_exit();
  keytone_init(zr::sys_path(file).c_str());
}

void draw_menu(int index) {
  // An index outside 0 to 9 draws the background alone.
  bmap* icon = index >= 0 && index < 10 ? &game_icon_bmap[index] : nullptr;
  if (menu_loader) menu_loader->wait_for({&game_ground_bmap, icon});
  drawfullscreen(&game_ground_bmap);
  drawrect(icon);
}

void move_menu_highlight(int from, int to) {
  // A highlight coming from or going to outside 0 to 9 redraws the whole menu instead.
  if (from < 0 || from >= 10 || to < 0 || to >= 10) return draw_menu(to);
  // Nothing has changed, and repainting would only cost time.
  if (from == to) return;
  if (menu_loader) menu_loader->wait_for({&game_ground_bmap, &game_icon_bmap[from], &game_icon_bmap[to]});
  // Outside both covers each icon is fully transparent, so the frame there
  // is the background already; inside, the background and the new icon are
  // drawn again, each area once.
  const zr::rect old_cover = covered_area(&game_icon_bmap[from]);
  // Room for the old cover plus up to four pieces of the new cover lying outside it.
  zr::rect areas[5];
  int count = 0;
  if (!old_cover.empty()) areas[count++] = old_cover;
  // Only the part of the new cover outside the old one is added, so no area is blended twice.
  count += zr::subtract(covered_area(&game_icon_bmap[to]), old_cover, areas + count);
  for (int i = 0; i < count; ++i) {
    drawfullscreen_area(&game_ground_bmap, areas[i]);
    drawrect_area(&game_icon_bmap[to], areas[i]);
  }
}
