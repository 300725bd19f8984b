/*
 * Composes the frames the launcher should show by calling the library's own drawing functions on
 * the DRM device double, then copies the 1280 x 720 frame words out of the screen record. The
 * constructor sets up a single 1280 x 720 output, brings the screen and text up, and loads the
 * menu's background and ten icons into file-level records. The destructor undoes these steps in
 * reverse order, so every composing method needs a live composer. Browser screens load their
 * pictures per call through picture_file, and listing uses the browser's own folder scan.
 * difference compares a plane with a composed frame on the low 24 bits only.
 */
#include "host/console_screens/expected_screens.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "drm_double.h"
#include "text/drawing.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_label.h"

namespace zr::screens {

namespace {

// These must match the mode the constructor configures; game_running and difference both size
// their frames by them.
constexpr int kW = 1280, kH = 720;
constexpr const char* kImages = "/usr/share/zirurez/res/images/";

// An empty result (no buffer) makes difference answer "no expected frame". Otherwise width ×
// height consecutive words are copied from the start of the buffer, multiplied in size_t so the
// product cannot overflow int.
frame_words frame_copy() {
  if (!g_fb.buffer) return {};
  return frame_words(g_fb.buffer, g_fb.buffer + std::size_t(g_fb.width) * g_fb.height);
}

// A picture loaded for one composition and released after it.
struct picture_file {
  bmap bm{};
  picture_file(const std::string& path, int x, int y, unsigned char convert) {
    load_image(path.c_str(), &bm, x, y, convert);
  }
  // One drawn full screen.
  explicit picture_file(const std::string& path) { load_fullscreen_image(path.c_str(), &bm); }
  // Unloads at the end of the composing call's scope, so each browser picture lives only while its
  // frame is composed.
  ~picture_file() { unload_image(&bm); }
  // Copying is forbidden because two copies would unload the same record twice.
  picture_file(const picture_file&) = delete;
  picture_file& operator=(const picture_file&) = delete;
};

// The browser's scan of one folder, released after use.
struct scan {
  folder_node* node;
  explicit scan(const std::string& path) : node(nullptr) {
    char cwd[4096];
    // The working directory is saved so that after the scan it is put back as it was, whatever the
    // scan did to it; if getcwd fails, nothing is restored.
    const bool had_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // This sets the browser's global filter to games before scanning, so the list matches the game
    // browser's; the setting stays afterwards.
    browser.filter_type = FILE_TYPE_GAME;
    node = new_dir_node(path.c_str());
    if (had_cwd) [[maybe_unused]] const int rc = ::chdir(cwd);
  }
  ~scan() { free_file_list(node); }
  scan(const scan&) = delete;
  scan& operator=(const scan&) = delete;
};

// The menu's pictures, loaded here apart from the launcher's own.
bmap ground;
// Indexed by the highlighted menu entry without a bounds check, so menu and prompt need 0 <=
// highlighted < 10.
bmap icons[10];

}  // namespace

composer::composer(const std::string& root) : root_(root) {
  // reset reads the topology from the environment, and configure then replaces it, so initfb finds
  // 1280 x 720 whatever ZR_DRMDOUBLE_MODES says.
  drmdouble::reset();
  drmdouble::configure(drmdouble::single_output({{kW, kH}}));
  initfb();
  init_text(getframe());
  const std::string images = root_ + kImages;
  load_fullscreen_image((images + "game_ground.png").c_str(), &ground);
  for (int n = 0; n < 10; ++n)
    load_image((images + "game_" + std::to_string(n) + ".png").c_str(), &icons[n], 0, 0, 1);
}

composer::~composer() {
  unload_image(&ground);
  for (bmap& b : icons) unload_image(&b);
  deinit_text();
  deinitfb();
}

frame_words composer::menu(int highlighted) {
  drawfullscreen(&ground);
  // Blended at the icon's own loaded position. There is no flush, because frame_copy reads the
  // buffer directly.
  drawrect(&icons[highlighted]);
  return frame_copy();
}

frame_words composer::preview(int game) {
  return picture("game" + std::to_string(game) + "_prev.jpg");
}

frame_words composer::picture(const std::string& name) {
  // preshowpage loads, shows, presents and releases the picture; the copy is taken from the buffer
  // afterwards.
  preshowpage((root_ + kImages + name).c_str());
  return frame_copy();
}

// Drawn here from what the prompt must show, not by the launcher's own
// drawing of it, so a fault there shows as a difference.
frame_words composer::prompt(int highlighted, int choice) {
  drawfullscreen(&ground);
  drawrect(&icons[highlighted]);
  // The box, 640 x 220 in the middle of the frame, shaded over the menu,
  // with white lines 3 pixels high along its top and its foot.
  gr_color(0, 0, 0, 200);
  gr_fill(320, 250, 960, 470);
  gr_color(255, 255, 255, 255);
  gr_fill(320, 250, 960, 253);
  gr_fill(320, 467, 960, 470);
  draw_text("SD card found", -1, 280, 1);
  // Buttons of 240 x 56, 40 above the foot, 60 in from each side: choice 1
  // on the left, choice 0 on the right, the chosen one lit.
  const struct {
    const char* label;
    int x;
  } buttons[2] = {{"Back to menu", 660}, {"Open its games", 380}};
  for (int b = 0; b < 2; ++b) {
    if (b == choice) {
      gr_color(230, 170, 40, 255);
    } else {
      gr_color(70, 70, 80, 255);
    }
    gr_fill(buttons[b].x, 374, buttons[b].x + 240, 430);
    // Text draws in the current colour, so white is set again after each button fill.
    gr_color(255, 255, 255, 255);
    text_out(buttons[b].label, buttons[b].x, 374, 240, 56, 0);
  }
  return frame_copy();
}

std::vector<std::string> composer::listing(const std::string& folder) {
  scan s(root_ + folder);
  std::vector<std::string> names;
  // A null scan yields an empty list; otherwise names come in the scan's own order.
  for (const file_entry* e = s.node ? s.node->head : nullptr; e; e = e->next)
    names.emplace_back(e->file_name);
  return names;
}

frame_words composer::local_games(const std::string& folder, int selected) {
  return browser(folder, selected, true);
}

frame_words composer::sd_card(int selected) { return browser("/sdcard/game", selected, false); }

frame_words composer::browser(const std::string& folder, int selected, bool local) {
  const std::string images = root_ + kImages;
  picture_file bg(images + (local ? "local_games_bg.jpg" : "background.png"));
  picture_file bar(images + "list_sel.png", 0, 60, 0);
  picture_file r0(images + "brand_r_0.png", 0, 18, 0), r1(images + "brand_r_1.png", 0, 18, 0);
  picture_file t0(images + "brand_tm_0.png", 0, 18, 0), t1(images + "brand_tm_1.png", 0, 18, 0);
  const std::vector<std::string> names = listing(folder);
  // Ten entries a page: selected 14 gives page 1, entries 10..19.
  const int n = int(names.size()), page = selected / 10;
  // White is set before the background so that the page counter draws white.
  gr_color(255, 255, 255, 255);
  drawfullscreen(&bg.bm);
  if (local) {
    char counter[32];
    // The page count rounds up: 14 names give "2/2" for selected 14.
    std::snprintf(counter, sizeof counter, "%d/%d", page + 1, (n + 9) / 10);
    draw_text(counter, 640, 650, 0);
  }
  for (int i = 0; i < 10 && page * 10 + i < n; ++i) {
    const std::string& name = names[std::size_t(page * 10 + i)];
    const bool sel = page * 10 + i == selected;
    if (local) {
      const int y = 200 + 40 * i;
      char label[256];
      // Numbered from 1 across pages, so entry 14 shows as "15 name"; the brand is checked on this
      // numbered label.
      std::snprintf(label, sizeof label, "%02d %s", page * 10 + i + 1, name.c_str());
      const int32_t brand = check_game_name_brand(label);
      bmap* mark = brand == BRAND_R ? (sel ? &r1.bm : &r0.bm)
                   : brand == BRAND_TM ? (sel ? &t1.bm : &t0.bm)
                                       : nullptr;
      // Cut so that the mark ends on the screen, 18 pixels a character.
      const int room = kW - 50 - (mark && mark->fb_data ? mark->picture_width : 0);
      const std::string shown = shown_label(label, room / 18);
      // The mark sits right after the shown text, at 18 pixels per byte of it.
      const int mark_x = 50 + 18 * int(shown.size());
      // Mark and text swap order with selection, which decides which one lands on top where they
      // overlap.
      if (sel) {
        gr_color(243, 152, 0, 255);
        if (mark) drawrect_gamelist(mark, mark_x, y);
        draw_text(shown.c_str(), 50, y, 0);
      } else {
        gr_color(255, 255, 255, 255);
        draw_text(shown.c_str(), 50, y, 0);
        if (mark) drawrect_gamelist(mark, mark_x, y);
      }
    } else {
      const int y = 120 + 60 * i;
      if (sel) {
        drawrect_gamelist(&bar.bm, 0, y);
        // Drops the last three characters and appends "png", so "a.zip" gives "a.png"; a name
        // shorter than three characters gives just "png".
        const std::string stem = name.size() < 3 ? "" : name.substr(0, name.size() - 3);
        // The screenshot is released at the end of this block, right after it is drawn.
        picture_file shot(root_ + "/usr/share/game/" + stem + "png", 800, 300, 1);
        drawrect(&shot.bm);
        gr_color(243, 152, 0, 255);
      } else {
        gr_color(255, 255, 255, 255);
      }
      // Limited to (800 - 50) / 18 = 41 characters, so the text stays left of the screenshot at x
      // 800.
      draw_text(shown_label(name, (800 - 50) / 18).c_str(), 50, y, 0);
    }
  }
  return frame_copy();
}

frame_words composer::game_running() {
  const std::string path = root_ + "/usr/share/sample/game_running.bgrx";
  std::ifstream in(path, std::ios::binary);
  // Raw words go straight into the screen buffer. A missing buffer or a file shorter than 1280 ×
  // 720 × 4 bytes gives an empty frame.
  if (!g_fb.buffer || !in.read(reinterpret_cast<char*>(g_fb.buffer), std::streamsize(kW) * kH * 4)) {
    std::fprintf(stderr, "tour: %s: cannot read the stand-ins' frame\n", path.c_str());
    return {};
  }
  return frame_copy();
}

frame_words composer::system_information() {
  drawcolor(0xff000000);
  gr_color(255, 255, 255, 255);
  std::ifstream in(root_ + "/etc/version");
  std::string line;
  // At most six lines of the root's version file, centred 30 pixels apart from y 270; a missing
  // file leaves the frame black.
  for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    // The sixth line keeps only its first whitespace-separated word.
    if (i == 5) {
      std::istringstream words(line);
      line.clear();
      words >> line;
    }
    draw_text(line.c_str(), -1, 270 + 30 * i, 1);
  }
  return frame_copy();
}

frame_words composer::key_fail() {
  drawcolor(0xff000000);
  gr_color(255, 0, 0, 255);
  draw_text("Key fail", -1, -1, 1);
  return frame_copy();
}

frame_words composer::key_test(int passed) {
  drawcolor(0xff000000);
  if (passed >= 8) {
    gr_color(0, 255, 0, 255);
    draw_text("Key Test Success", -1, -1, 1);
    return frame_copy();
  }
  // Slot by slot: picture and position, in the order the keys are asked for.
  struct slot {
    const char* kind;
    int x, y;
  };
  const slot slots[8] = {{"button", 600, 70}, {"up", 593, 160},     {"down", 593, 347},
                         {"left", 500, 253},  {"right", 690, 253},  {"button", 500, 430},
                         {"button", 500, 520}, {"button", 690, 520}};
  gr_color(255, 255, 255, 255);
  draw_text("QA/QC mode", -1, 620, 1);
  for (int k = 0; k < 8; ++k) {
    // Only the slot at index passed uses its "_1" picture: passed 3 gives "left_1.png" at (500,
    // 253).
    const std::string path =
        root_ + kImages + slots[k].kind + "_" + (k == passed ? "1" : "0") + ".png";
    picture_file p(path, slots[k].x, slots[k].y, 0);
    drawrect(&p.bm);
  }
  return frame_copy();
}

std::string difference(const std::vector<uint32_t>& shown, const frame_words& want) {
  if (want.size() != std::size_t(kW) * kH) return "no expected frame";
  if (shown.size() != want.size()) return "the plane shows no 1280 x 720 frame";
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The top byte is masked off, so the X byte never counts as a difference.
    if (((shown[i] ^ want[i]) & 0xFFFFFFu) == 0) continue;
    if (differ++ == 0) first = i;
  }
  if (!differ) return "";
  char text[160];
  std::snprintf(text, sizeof text, "(%zu,%zu) shows %06x for %06x, %zu pixels differ",
                first % kW, first / kW, shown[first] & 0xFFFFFFu, want[first] & 0xFFFFFFu, differ);
  return text;
}

}  // namespace zr::screens
