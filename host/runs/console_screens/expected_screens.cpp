/*
 * Produces expected launcher frames by drawing into the DRM double's framebuffer with the
 * launcher's drawing calls and copying the result out, then compares planes shown by a running
 * launcher with those frames or with stored hashes. composer's constructor sets the double to one
 * 1280 x 720 output, opens the framebuffer and text, and loads the menu pictures into
 * namespace-level bitmaps; its destructor releases them in reverse order. Each frame method draws
 * over the shared framebuffer and returns a copy, so earlier results stay valid after later
 * drawing. Comparisons need whole 1280 x 720 frames and ignore each word's top byte.
 */
#include "host/runs/console_screens/expected_screens.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "drm_double.h"
#include "facade/drawing.h"
#include "pages/browser_files.h"

namespace zr::screens {

namespace {

constexpr int kW = 1280, kH = 720;
constexpr const char* kImages = "/usr/share/zirurez/res/images/";

frame_words frame_copy() {
  // With no framebuffer open the copy is empty, which difference reports as no expected frame.
  if (!g_fb.buffer) return {};
  return frame_words(g_fb.buffer, g_fb.buffer + std::size_t(g_fb.width) * g_fb.height);
}

// The browser's scan of one folder, released after use.
struct scan {
  folder_node* node;
  explicit scan(const std::string& path) : node(nullptr) {
    char cwd[4096];
    // The working directory read here is set back after the scan; when it could not be read, none
    // is restored.
    const bool had_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // This sets the shared browser's filter, which stays set after the scan.
    browser.filter_type = FILE_TYPE_GAME;
    node = new_dir_node(path.c_str(), browser.filter_type);
    if (had_cwd) [[maybe_unused]] const int rc = ::chdir(cwd);
  }
  ~scan() { free_file_list(node); }
  // Copying is deleted so the list is freed exactly once.
  scan(const scan&) = delete;
  scan& operator=(const scan&) = delete;
};

// The menu's pictures, loaded here apart from the launcher's own.
bmap ground;
// Indexed by the menu position 0 to 9 that menu and prompt take.
bmap icons[10];

}  // namespace

composer::composer(const std::string& root) : root_(root) {
  drmdouble::reset();
  // The double is given one 1280 x 720 output before initfb, so the framebuffer has the kW x kH
  // size that difference demands.
  drmdouble::configure(drmdouble::single_output({{kW, kH}}));
  initfb();
  init_text(getframe());
  // root_ is put before the absolute image folder: root "/tmp/r" and n = 3 give
  // "/tmp/r/usr/share/zirurez/res/images/game_3.png".
  const std::string images = root_ + kImages;
  load_fullscreen_image((images + "game_ground.png").c_str(), &ground);
  for (int n = 0; n < 10; ++n)
    load_image((images + "game_" + std::to_string(n) + ".png").c_str(), &icons[n], 0, 0, 1);
}

composer::~composer() {
  // Released in the reverse order of the constructor: pictures, then text, then the framebuffer.
  unload_image(&ground);
  for (bmap& b : icons) unload_image(&b);
  deinit_text();
  deinitfb();
}

frame_words composer::menu(int highlighted) {
  drawfullscreen(&ground);
  drawrect(&icons[highlighted]);
  return frame_copy();
}

frame_words composer::preview(int game) {
  // preview(1) shows "game1_prev.jpg".
  return picture("game" + std::to_string(game) + "_prev.jpg");
}

frame_words composer::picture(const std::string& name) {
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
    gr_color(255, 255, 255, 255);
    text_out(buttons[b].label, buttons[b].x, 374, 240, 56, 0);
  }
  return frame_copy();
}

std::vector<std::string> composer::listing(const std::string& folder) {
  scan s(root_ + folder);
  std::vector<std::string> names;
  // No node gives an empty list; the names keep the scan's order.
  for (const file_entry* e = s.node ? s.node->head : nullptr; e; e = e->next)
    names.emplace_back(e->file_name);
  return names;
}

frame_words composer::game_running() {
  const std::string path = root_ + "/usr/share/sample/game_running.bgrx";
  std::ifstream in(path, std::ios::binary);
  // The file holds raw 1280 x 720 four-byte words read straight into the framebuffer; a missing or
  // short file, or no framebuffer, gives an empty frame.
  if (!g_fb.buffer || !in.read(reinterpret_cast<char*>(g_fb.buffer), std::streamsize(kW) * kH * 4)) {
    std::fprintf(stderr, "tour: %s: cannot read the stand-ins' frame\n", path.c_str());
    return {};
  }
  return frame_copy();
}

std::string difference(const std::vector<uint32_t>& shown, const frame_words& want) {
  // want is checked before shown, so an empty expectation is reported as such even when the plane
  // is empty too.
  if (want.size() != std::size_t(kW) * kH) return "no expected frame";
  if (shown.size() != want.size()) return "the plane shows no 1280 x 720 frame";
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The mask ignores the top byte, so 0x00112233 and 0xFF112233 count as equal.
    if (((shown[i] ^ want[i]) & 0xFFFFFFu) == 0) continue;
    if (differ++ == 0) first = i;
  }
  if (!differ) return "";
  char text[160];
  std::snprintf(text, sizeof text, "(%zu,%zu) shows %06x for %06x, %zu pixels differ",
                first % kW, first / kW, shown[first] & 0xFFFFFFu, want[first] & 0xFFFFFFu, differ);
  return text;
}

uint64_t screen_hash(const std::vector<uint32_t>& words) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t w : words)
    for (int s = 0; s < 24; s += 8) h = (h ^ ((w >> s) & 0xFF)) * 0x100000001b3ull;
  return h;
}

reference_screen reference_at(std::span<const reference_step> series, int at) {
  // Linear search; the first step with a matching at wins.
  for (const reference_step& step : series)
    if (step.at == at) return step.screen;
  // A step missing from the series gives this placeholder, whose name then appears in the
  // difference text.
  return {"no-reference", 0};
}

std::string difference(const std::vector<uint32_t>& shown, const reference_screen& want) {
  if (shown.size() != std::size_t(kW) * kH) return "the plane shows no 1280 x 720 frame";
  const uint64_t got = screen_hash(shown);
  // Equal hashes are taken as equal screens; pixels are not compared.
  if (got == want.hash) return "";
  char text[160];
  std::snprintf(text, sizeof text, "hash 0x%016llx, want 0x%016llx (%s)", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(want.hash), want.name);
  return text;
}

}  // namespace zr::screens
