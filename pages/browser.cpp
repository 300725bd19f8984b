#include "pages/browser.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/log_text.h"
#include "base/sys_path.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_label.h"
#include "pages/browser_run.h"
#include "text/draw_context.h"
#include "text/label.h"

browser_state browser;

namespace {

constexpr const char* kImages = "/usr/share/zirurez/res/images/";
constexpr int kCharWidth = 18;  // cell width of the 18 x 32 system font
constexpr int kPreviewX = 800, kPreviewY = 300;  // the SD card mode's preview picture

// The path of a picture of the resource folder; false (and said) for a name
// that does not fit the buffer: that is another file, so it is not loaded.
bool resource_path(const char* name, char (&path)[256]) {
  const int n = std::snprintf(path, sizeof path, "%s%s", zr::sys_path(kImages).c_str(), name);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof path) return true;
  std::printf("%s: picture path too long\n", name);
  return false;
}

void load_resource(const char* name, bmap* bm, int x, int y, unsigned char convert) {
  char path[256] = {};
  if (resource_path(name, path)) load_image(path, bm, x, y, convert);
}

// The page's background, which is drawn full screen.
void load_background(browser_state& state, const char* name) {
  char path[256] = {};
  if (resource_path(name, path)) load_fullscreen_image(path, &state.browser_bg_bmap);
}

constexpr uint32_t kWhite = zr::argb(255, 255, 255, 255);
constexpr uint32_t kSelected = zr::argb(243, 152, 0, 255);
constexpr uint32_t kNoticeBand = zr::argb(0, 0, 0, 176);  // the art shows through

bmap* mark_of(browser_state& state, int32_t brand, int which) {
  if (brand == BRAND_R) return &state.brand_r_bmap[which];
  if (brand == BRAND_TM) return &state.brand_tm_bmap[which];
  return nullptr;
}

// How many cells of a label at x = 50 end by `right`: at the wider of
// the font's cell and the 18 pixels the mark is placed by.
int fits_before(int right) {
  int cell = 0;
  gr_font_size(gr_sys_font(), &cell, nullptr);
  if (cell < kCharWidth) cell = kCharWidth;
  return right > 50 ? (right - 50) / cell : 0;
}

void draw_local_line(browser_state& state, zr::draw_context& ctx, const file_entry* e, int i, int number,
                     bool selected) {
  const int y = 200 + 40 * i;
  // Only drawn: a name too long for the line is cut, and the mark follows
  // what is drawn, whole on the screen.
  char label[256];
  std::snprintf(label, sizeof label, "%02d %s", number, e->file_name);
  bmap* mark = mark_of(state, check_game_name_brand(label), selected ? 1 : 0);
  // Room for the whole picture, as the mark is placed by its top left.
  const int mark_width = mark && mark->fb_data ? mark->picture_width : 0;
  const std::string shown = shown_label(label, fits_before(getframe()->width - mark_width), gr_sys_glyphs());
  const int mark_x = 50 + kCharWidth * zr::label_cells(shown, gr_sys_glyphs());
  if (selected) {
    if (mark) drawrect_gamelist(mark, mark_x, y);
    ctx.label(shown.c_str(), 50, y, false, kSelected);
  } else {
    ctx.label(shown.c_str(), 50, y, false, kWhite);
    if (mark) drawrect_gamelist(mark, mark_x, y);
  }
}

void show_preview(browser_state& state, const char* name) {
  unload_image(&state.game_bmap);
  // The stem keeps the '.' of a three-letter extension: "Rally.nes" looks
  // for "Rally.png".
  const std::size_t len = std::strlen(name);
  const int stem = len < 3 ? 0 : static_cast<int>(len - 3);
  char path[256] = {};
  const int n = std::snprintf(path, sizeof path, "%s%.*spng",
                              zr::sys_path("/usr/share/game/").c_str(), stem, name);
  // A cut path names another game's picture: none is better than a wrong one.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    std::printf("path too long for a preview,str_len=%zu\n", len);
    return;
  }
  std::printf("path=%s,str_len=%zu\n", zr::log_text(path).c_str(), len);
  load_image(path, &state.game_bmap, kPreviewX, kPreviewY, 1);
  drawrect(&state.game_bmap);
}

void draw_sd_line(browser_state& state, zr::draw_context& ctx, const file_entry* e, int i, bool selected) {
  const int y = 120 + 60 * i;
  if (selected) {
    drawrect_gamelist(&state.list_bmap, 0, y);
    show_preview(state, e->file_name);
  }
  // The label stops before the preview picture's left edge.
  ctx.label(shown_label(e->file_name, fits_before(kPreviewX), gr_sys_glyphs()).c_str(), 50, y, false,
            selected ? kSelected : kWhite);
}

// A refusal is told on a dark band of its own between the page's title and
// its list, so it reads over any art and covers neither.
void draw_notice(browser_state& state, zr::draw_context& ctx) {
  const int y = state.local_games ? 152 : 84;
  const int width = getframe()->width;
  ctx.fill(0, y - 2, width, y + 34, kNoticeBand);
  const std::string shown = shown_label(state.browser_notice, fits_before(width), gr_sys_glyphs());
  ctx.label(shown.c_str(), 50, y, false, kWhite);
}

void draw_list(browser_state& state) {
  const folder_node* node = state.cur_dir_node;
  const int p = state.file_num_perpage;
  const int n = node->count;
  const int s = node->sel_index;
  zr::draw_context screen = screen_context();
  drawfullscreen(&state.browser_bg_bmap);
  const int page_start = (s / p) * p;
  if (state.local_games) {
    char counter[32];
    std::snprintf(counter, sizeof counter, "%d/%d", s / p + 1, (n + p - 1) / p);
    screen.text(counter, 640, 650, false, kWhite);
  }
  const file_entry* e = node->head;
  for (int k = 0; e && e->next && k < page_start; ++k) e = e->next;
  if (state.filter_type == FILE_TYPE_GAME && n != 0) {
    for (int i = 0; e && i < p && page_start + i < n; ++i, e = e->next) {
      const bool selected = i == s % p;
      if (state.local_games) {
        draw_local_line(state, screen, e, i, page_start + i + 1, selected);
      } else {
        draw_sd_line(state, screen, e, i, selected);
      }
    }
  }
  if (state.browser_notice[0]) draw_notice(state, screen);
}

// A step or a page in the direction of `code`; false for any other key.
bool move_selection(browser_state& state, folder_node* node, uint16_t code) {
  const int p = state.file_num_perpage;
  const int n = node->count;
  int& s = node->sel_index;
  const int last_page = ((n - 1) / p) * p;
  switch (code) {
    case KEY_DOWN:
      s = s < n - 1 ? s + 1 : 0;
      return true;
    case KEY_UP:
      s = s > 0 ? s - 1 : n - 1;
      return true;
    case KEY_LEFT:
      if (s > 0) {
        if (s >= p) {
          s -= p;
        } else {
          s = last_page + s < n - 1 ? last_page + s : n - 1;
        }
      } else {
        s = last_page;
      }
      return true;
    case KEY_RIGHT:
      if (s < n - 1) {
        if (s + p <= n - 1) {
          s += p;
        } else if (s < last_page) {
          s = last_page;
        } else {
          s %= p;
        }
      } else {
        s %= p;
      }
      return true;
    default:
      return false;
  }
}

// The preview picture the selected entry gets: the Vantorel one for that
// title's game, the common one for anything else.
bool vantorel_of(const file_entry* e) {
  return e && e->file_type == FILE_TYPE_GAME && title_in(e->file_name, kVantorelTitle);
}

// BTN_TL and B on the preview page: the ways back to the list. Every other
// key does what it does on the list, under the preview.
int preview_key(browser_state& state, uint16_t code, int32_t value) {
  // The loop hands BTN_TL's repeat on once the pad's hold has lasted 5 s
  // from its press: the press that opened the page starts the hold that
  // closes it.
  if ((code == BTN_TL && value == 2) || (code == KEY_B && value == 1)) {
    close_preview(state);
    redraw(state);
  }
  return 0;
}

// A preview on screen shows the entry now selected.
void preview_follows(browser_state& state, const folder_node* node) {
  if (state.local_games_isSecondpage) mark_vantorel(state, vantorel_of(selected_entry(node)));
}

void moved(browser_state& state, const folder_node* node) {
  clear_notice(state);
  preview_follows(state, node);
  redraw(state);
}

void init(browser_state& state, const char* dir) {
  drawn(state);
  games_only(state);
  close_preview(state);
  clear_notice(state);
  state.file_num_perpage = 10;
  state.local_games = dir && strcasecmp(dir, zr::sys_path("/sdcard/games_list").c_str()) == 0;
  if (state.local_games) {
    load_background(state, "local_games_bg.jpg");
    for (int i = 0; i < 2; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "brand_r_%d.png", i);
      load_resource(name, &state.brand_r_bmap[i], 0, 18, 0);
      std::snprintf(name, sizeof name, "brand_tm_%d.png", i);
      load_resource(name, &state.brand_tm_bmap[i], 0, 18, 0);
    }
  } else {
    load_background(state, "background.png");
  }
  load_resource("list_sel.png", &state.list_bmap, 0, 60, 0);
  drawfullscreen(&state.browser_bg_bmap);
  if (dir) {
    file_list_init(dir, state);
  } else {
    file_list_deinit(state);
  }
  redraw(state);
}

void deinit(browser_state& state) {
  file_list_deinit(state);
  unload_image(&state.browser_bg_bmap);
  unload_image(&state.list_bmap);
  // The preview belongs to this page as well: nothing draws it once closed.
  unload_image(&state.game_bmap);
  if (state.local_games) {
    for (int i = 0; i < 2; ++i) {
      unload_image(&state.brand_r_bmap[i]);
      unload_image(&state.brand_tm_bmap[i]);
    }
  }
  close_preview(state);
  clear_notice(state);
  [[maybe_unused]] const int rc = chdir("/");
}

int onkey(browser_state& state, uint16_t code, int32_t value) {
  // With no folder to show, back still leaves.
  if (!state.cur_dir_node) return code == KEY_B && value == 1 ? 1 : 0;
  if (value != 1 && value != 2) return 0;
  if (state.local_games && state.local_games_isSecondpage && (code == BTN_TL || code == KEY_B))
    return preview_key(state, code, value);
  folder_node* node = state.cur_dir_node;
  if (value == 2) {
    // Held directions repeat; nothing else does.
    if (move_selection(state, node, code)) moved(state, node);
    return 0;
  }
  switch (code) {
    case KEY_A:
      std::printf("%s =%d \n", "browser.cpp", 586);
      // A folder opened, or a refusal, shows at the next render; after a
      // game the launcher's screen back has drawn the page already.
      redraw(state);
      if (node->count != 0) enter_folder(node, state);
      // The game's end cleared the flag with the key mode; a folder opened
      // has another entry selected.
      preview_follows(state, state.cur_dir_node);
      return 0;
    case KEY_B:
      if (!node->parent) return 1;
      // The parent kept its selection: the folder just left.
      state.cur_dir_node = free_dir_node(node);
      clear_notice(state);
      redraw(state);
      return 0;
    case BTN_TL:
      if (!state.local_games) return 0;
      open_preview(state, vantorel_of(selected_entry(node)));
      redraw(state);
      return 0;
    default:
      if (move_selection(state, node, code)) moved(state, node);
      return 0;
  }
}

void onrender(browser_state& state) {
  if (!state.file_list) return;
  if (state.local_games_isSecondpage) {
    showpage_local_games_prev(nullptr, state.local_game_vantorel);
  } else if (state.cur_dir_node) {
    draw_list(state);
  } else {
    drawfullscreen(&state.browser_bg_bmap);
  }
  drawn(state);
}

// The page's operations, each on the page's record.
int browser_init(const char* dir) {
  init(browser, dir);
  return 0;
}

int browser_deinit() {
  deinit(browser);
  return 0;
}

int browser_onkey(uint16_t code, int32_t value) { return onkey(browser, code, value); }

int browser_onrender() {
  onrender(browser);
  return 0;
}

}  // namespace

void preview_follows_selection(browser_state& state) {
  if (state.cur_dir_node) preview_follows(state, state.cur_dir_node);
}

void showpage_local_games_prev(void*, int vantorel) {
  char path[256] = {};
  const int n = std::snprintf(path, sizeof path,
                              vantorel ? "%svantorel_prev.jpg" : "%slocal_games_prev.jpg",
                              zr::sys_path(kImages).c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return;  // a cut path is another file
  preshowpage(path);
}

const page browser_page = {"browser", browser_init, browser_deinit, browser_onkey,
                           browser_onrender};
