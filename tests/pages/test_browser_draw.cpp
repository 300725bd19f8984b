// What each browser screen draws, against frames composed here from the same
// picture files with the library's own drawing calls: the numbered local
// games list with its counter and brand marks, the SD card list with its bar
// and preview, the empty folder, the preview pages, and names too long for
// their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "text/drawing.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_label.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "host/sample_console/art.h"
#include "tests/pages/browser_fixture.h"
#include "tests/pages/draw_into.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::make_planes;
using zr::test::write_file;

constexpr int kW = 1280, kH = 720;

class BrowserDraw : public testing::Test {
 protected:
  // Mark i (brand * 2 + selected) as its file has it.
  static int mark_width(int i) { return 20 + 4 * i; }
  static zr::test::Planes clear_edges(zr::test::Planes p, int depth) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (x < depth || y < depth / 2 || x >= p.width - depth)
          p.alpha[static_cast<std::size_t>(y) * p.width + x] = 0;
    return p;
  }
  void SetUp() override {
    const std::string img = card.images();
    zr::test::make_dirs(img);
    zr::test::write_jpeg(img + "local_games_bg.jpg", make_planes(kW, kH, false));
    zr::test::write_planes_png(img + "background.png", make_planes(kW, kH, false), {2, 8});
    // Marks and bar of sizes of their own, with alpha, so a swap shows; clear
    // at their edges, which the loader leaves out and the layout counts.
    const char* marks[4] = {"brand_r_0.png", "brand_r_1.png", "brand_tm_0.png", "brand_tm_1.png"};
    for (int i = 0; i < 4; ++i)
      zr::test::write_planes_png(img + marks[i], clear_edges(make_planes(mark_width(i), 24 + 2 * i, true), 4), {6, 8});
    zr::test::write_planes_png(img + "list_sel.png", clear_edges(make_planes(700, 56, true), 9), {6, 8});
    zr::test::write_jpeg(img + "local_games_prev.jpg", make_planes(kW, kH, true));
    zr::test::write_jpeg(img + "vantorel_prev.jpg", make_planes(kW, kH / 2, false));
    zr::test::make_dirs(card.root().at("/usr/share/game"));
    zr::test::write_planes_png(card.root().at("/usr/share/game/Rally.png"),
                               make_planes(200, 150, false), {2, 8});
    zr::test::write_planes_png(card.root().at("/usr/share/game/Foxpng"),
                               make_planes(120, 90, false), {2, 8});
    zr::test::CaptureStdout no_font_file;
    init_text(&g_fb);
  }
  void TearDown() override {
    close();
    // The next test starts from a fresh record, once deinit released what this one owned.
    browser = browser_state{};
    for (bmap& bm : own) unload_image(&bm);
    deinit_text();
    EXPECT_TRUE(frame.guards_intact());
  }
  static void open(const std::string& dir) {
    zr::test::CaptureStdout quiet;
    browser_page.init(dir.c_str());
  }
  static void close() {
    zr::test::CaptureStdout quiet;
    browser_page.deinit();
  }
  std::vector<uint32_t> rendered() {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr missing;
    browser_page.onrender();
    last_out = quiet.text();
    return frame.pixels();
  }
  // Loads a resource picture into one of this test's own records.
  bmap* picture(int slot, const std::string& path, int x = 0, int y = 0, unsigned char conv = 1) {
    zr::test::CaptureStderr missing;
    unload_image(&own[slot]);
    load_image(path.c_str(), &own[slot], x, y, conv);
    return &own[slot];
  }
  // `draw` run with the frame record over a frame of the starting fill.
  static std::vector<uint32_t> composed(const std::function<void()>& draw) {
    std::vector<uint32_t> model(static_cast<std::size_t>(kW) * kH, 0x11223344u);
    zr::test::CaptureStdout no_font_file;
    zr::test::draw_into(model, draw);
    return model;
  }
  static void white() { gr_color(255, 255, 255, 255); }
  static void orange() { gr_color(243, 152, 0, 255); }

  // The local games list of `names` (list order) with `s` selected.
  std::vector<uint32_t> local_list(const std::vector<std::string>& names, int s) {
    bmap* bg = picture(0, card.images() + "local_games_bg.jpg");
    bmap* marks[2][2] = {{picture(1, card.images() + "brand_r_0.png", 0, 0, 0),
                          picture(2, card.images() + "brand_r_1.png", 0, 0, 0)},
                         {picture(3, card.images() + "brand_tm_0.png", 0, 0, 0),
                          picture(4, card.images() + "brand_tm_1.png", 0, 0, 0)}};
    const int n = static_cast<int>(names.size());
    return composed([&] {
      white();
      drawfullscreen(bg);
      char counter[32];
      std::snprintf(counter, sizeof counter, "%d/%d", s / 10 + 1, (n + 9) / 10);
      draw_text(counter, 640, 650, 0);
      const int first = s < 0 ? 0 : s / 10 * 10;
      for (int i = 0; i < 10 && first + i < n; ++i) {
        const int y = 200 + 40 * i;
        const std::string label =
            (first + i + 1 < 10 ? "0" : "") + std::to_string(first + i + 1) + " " + names[first + i];
        const std::string whole = label.substr(0, 255);
        const int32_t brand = check_game_name_brand(whole.c_str());
        const bool sel = i == s % 10;
        // ASCII names: cut to end, with the mark after it, by the screen's edge.
        const int room = kW - 50 - (brand != BRAND_NONE ? mark_width(brand * 2 + (sel ? 1 : 0)) : 0);
        const std::size_t fits = static_cast<std::size_t>(room / 18);
        const std::string drawn = whole.size() > fits ? whole.substr(0, fits - 3) + "..." : whole;
        const int mx = 50 + 18 * static_cast<int>(drawn.size());
        auto mark = [&] {
          if (brand != BRAND_NONE) drawrect_gamelist(marks[brand][sel ? 1 : 0], mx, y);
        };
        if (sel) {
          orange();
          mark();
          draw_text(drawn.c_str(), 50, y, 0);
        } else {
          white();
          draw_text(drawn.c_str(), 50, y, 0);
          mark();
        }
      }
    });
  }

  static std::vector<std::string> names_of(const folder_node* node) {
    std::vector<std::string> out;
    for (const auto& [n, t] : zr::test::listed(node)) out.push_back(n);
    return out;
  }

  zr::test::StagedCard card;
  zr::test::GuardedFrame frame{kW, kH};
  bmap own[8] = {};
  std::string last_out;
};

TEST_F(BrowserDraw, LocalGamesListNumbersLinesAcrossPagesWithCounterAndMarks) {
  const std::string dir = card.local_games();
  zr::test::make_dirs(dir);
  const std::string r = game_name_brand_r[1], tm = game_name_brand_tm[4];
  for (int i = 0; i < 25; ++i) {
    std::string name = "g" + std::to_string(100 + i);
    if (i % 4 == 1) name += " " + r;
    if (i % 4 == 2) name += " " + tm;
    if (i % 4 == 3) name += " " + r + " and " + tm;
    // Cut one character shorter by the whole mark than by what it keeps.
    if (i == 6) name += std::string(60, 'x');
    ASSERT_TRUE(write_file(dir + "/" + name + ".nes", ""));
  }
  open(dir);
  const auto names = names_of(browser.cur_dir_node);
  ASSERT_EQ(names.size(), 25u);
  // The first page, then the second (lines 11 to 20 at y 200 to 560), the
  // last, and every line selected on the second page once.
  for (int s : {0, 13, 24, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20}) {
    SCOPED_TRACE(s);
    browser.cur_dir_node->sel_index = s;
    browser.file_list = true;
    ASSERT_EQ(rendered(), local_list(names, s));
    EXPECT_FALSE(browser.file_list);
  }
  // Drawn means drawn: a second render leaves the frame alone.
  frame.at(0, 0) = 0x55555555u;
  rendered();
  EXPECT_EQ(frame.at(0, 0), 0x55555555u);
}

TEST_F(BrowserDraw, EmptyFolderShowsTheBackgroundAndInLocalModeOneOverNothing) {
  zr::test::make_dirs(card.local_games());
  open(card.local_games());
  EXPECT_EQ(rendered(), local_list({}, 0));
  browser.cur_dir_node->sel_index = -1;  // as after UP
  browser.file_list = true;
  EXPECT_EQ(rendered(), local_list({}, -1));

  close();
  open(card.games());
  bmap* bg = picture(0, card.images() + "background.png");
  EXPECT_EQ(rendered(), composed([&] {
              white();
              drawfullscreen(bg);
            }));
}

TEST_F(BrowserDraw, SdCardListHasTheBarAndThePreviewOfTheSelectedLine) {
  for (const char* n : {"Rally.nes", "Fox.gb", "Zebra.sfc"})
    ASSERT_TRUE(write_file(card.games() + "/" + n, ""));
  ASSERT_TRUE(zr::test::make_dirs(card.games() + "/Ra"));
  open(card.games());
  const auto names = names_of(browser.cur_dir_node);
  ASSERT_EQ(names.size(), 4u);
  ASSERT_EQ(names[0], "Ra");  // folders first
  bmap* bg = picture(0, card.images() + "background.png");
  bmap* bar = picture(1, card.images() + "list_sel.png", 0, 0, 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(names[s]);
    // The preview file: the name less its last three bytes, then "png".
    const std::string stem = names[s].size() < 3 ? "" : names[s].substr(0, names[s].size() - 3);
    const std::string preview = card.root().at("/usr/share/game/" + stem + "png");
    bmap* shown = picture(2, preview, 800, 300);
    browser.cur_dir_node->sel_index = s;
    browser.file_list = true;
    const auto got = rendered();
    EXPECT_EQ(last_out, "path=" + preview + ",str_len=" + std::to_string(names[s].size()) + "\n");
    ASSERT_EQ(got, composed([&] {
                white();
                drawfullscreen(bg);
                for (int i = 0; i < 4; ++i) {
                  if (i == s) {
                    drawrect_gamelist(bar, 0, 120 + 60 * i);
                    drawrect(shown);
                    orange();
                  } else {
                    white();
                  }
                  draw_text(names[i].c_str(), 50, 120 + 60 * i, 0);
                }
              }));
  }
  // The folder "Ra" looks for "png", which is not there: the last preview goes.
  browser.cur_dir_node->sel_index = 0;
  browser.file_list = true;
  rendered();
  EXPECT_EQ(browser.game_bmap.fb_data, nullptr);
}

TEST_F(BrowserDraw, PreviewPagesShowTheirPictureOverTheWholeScreen) {
  zr::test::make_dirs(card.local_games());
  ASSERT_TRUE(write_file(card.local_games() + "/Vantorel.nes", ""));
  open(card.local_games());
  const auto before = rendered();
  browser_page.onkey(BTN_TL, 1);
  bmap* vantorel = picture(0, card.images() + "vantorel_prev.jpg");
  std::vector<uint32_t> model = before;
  uint32_t* const real = g_fb.buffer;
  g_fb.buffer = model.data();
  drawfullscreen(vantorel);
  g_fb.buffer = real;
  EXPECT_EQ(rendered(), model);
  browser_page.onkey(KEY_B, 1);
  EXPECT_EQ(rendered(), before);
  // With no Vantorel flag, the common picture.
  showpage_local_games_prev(nullptr, 0);
  bmap* common = picture(1, card.images() + "local_games_prev.jpg");
  EXPECT_EQ(frame.pixels(), composed([&] { drawfullscreen(common); }));
}

TEST_F(BrowserDraw, NamesTooLongForTheirBuffersAreCutOrGoWithoutPreview) {
  // A label of 258 bytes, drawn cut to 255: the title at the name's end
  // falls off with the cut, and so does its mark.
  const std::string title = game_name_brand_r[0];
  const std::string name = std::string(255 - 4 - title.size(), 'L') + ".nes" + title;
  ASSERT_EQ(name.size(), 255u);
  ASSERT_EQ(check_game_name_brand(name.c_str()), BRAND_R);
  ASSERT_EQ(check_file_type(name.c_str()), FILE_TYPE_GAME);
  zr::test::make_dirs(card.local_games());
  ASSERT_TRUE(write_file(card.local_games() + "/" + name, ""));
  open(card.local_games());
  EXPECT_EQ(rendered(), local_list({name}, 0));
  close();
  // A preview path past 256 bytes would name another picture: none is drawn.
  ASSERT_TRUE(write_file(card.games() + "/" + name, ""));
  open(card.games());
  bmap* bg = picture(0, card.images() + "background.png");
  bmap* bar = picture(1, card.images() + "list_sel.png", 0, 0, 0);
  EXPECT_EQ(rendered(), composed([&] {
              drawfullscreen(bg);
              drawrect_gamelist(bar, 0, 120);
              orange();
              draw_text((name.substr(0, 38) + "...").c_str(), 50, 120, 0);
            }));
  EXPECT_EQ(last_out, "path too long for a preview,str_len=255\n");
  EXPECT_EQ(browser.game_bmap.fb_data, nullptr);
}

TEST_F(BrowserDraw, RefusedGameLeavesItsNoticeOnTheListUntilTheNextKey) {
  // Three folders of 250 bytes: every game below is past the path buffer.
  std::string dir = card.games();
  for (int i = 0; i < 3; ++i) dir += "/" + std::string(250, static_cast<char>('a' + i));
  ASSERT_TRUE(write_file(dir + "/Rally.nes", ""));
  open(dir);
  ASSERT_EQ(browser.cur_dir_node->count, 1);
  bmap* bg = picture(0, card.images() + "background.png");
  bmap* bar = picture(1, card.images() + "list_sel.png", 0, 0, 0);
  bmap* shown = picture(2, card.root().at("/usr/share/game/Rally.png"), 800, 300);
  auto list = [&](bool with_notice) {
    return composed([&] {
      white();
      drawfullscreen(bg);
      drawrect_gamelist(bar, 0, 120);
      drawrect(shown);
      orange();
      draw_text("Rally.nes", 50, 120, 0);
      if (with_notice) {
        gr_color(0, 0, 0, 176);
        gr_fill(0, 82, kW, 118);
        white();
        draw_text("Not started, path too long: Rally.nes", 50, 84, 0);
      }
    });
  };
  rendered();
  {
    zr::test::CaptureStdout quiet;
    EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
  }
  EXPECT_TRUE(card.runs().empty());
  EXPECT_TRUE(browser.file_list);
  EXPECT_EQ(rendered(), list(true));
  browser_page.onkey(KEY_DOWN, 1);
  EXPECT_EQ(rendered(), list(false));
}

// Names as real cards hold them: each label stops before the preview's left
// edge in SD card mode (nothing of the list is drawn at x >= 800 there), and
// in local games mode before its mark would leave the screen; a character
// beyond the font is one '?', a byte that is not part of one is one '?'.
TEST_F(BrowserDraw, LongAndUtf8NamesAreCutAtAWholeCharacterBeforeThePreviewAndTheScreensEdge) {
  auto name_of = [](std::size_t length) { return std::string(length - 4, 'n') + ".nes"; };
  const std::string pokemon = "Pok\xC3\xA9mon \xF0\x9F\x98\x80\xF0\x9F\x98\x81 "
                              "\xFF\xC3(\xE2\x82 end.nes";  // two good sequences, four bytes of none
  const std::vector<std::string> names = {name_of(39), name_of(40), name_of(41), name_of(42),
                                          name_of(70), name_of(255), pokemon};
  zr::test::make_dirs(card.games());
  for (const std::string& n : names) ASSERT_TRUE(write_file(card.games() + "/" + n, ""));
  open(card.games());
  const std::vector<uint32_t> shown = rendered();
  bmap* bg = picture(0, card.images() + "background.png");
  const std::vector<uint32_t> ground = composed([&] { drawfullscreen(bg); });
  std::size_t past_edge = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 800; x < kW; ++x) past_edge += shown[std::size_t(y) * kW + x] != ground[std::size_t(y) * kW + x];
  EXPECT_EQ(past_edge, 0u) << "pixels of the list at or past the preview's left edge";
  // The lines, in the browser's order, as literal labels.
  std::vector<std::string> order = names_of(browser.cur_dir_node);
  ASSERT_EQ(order.size(), names.size());
  auto expect_label = [](const std::string& n) -> std::string {
    if (n.size() <= 41 && n.find('\xC3') == std::string::npos) return n;
    if (n[0] == 'P') return "Pok?mon ?? ?" "?(?? end.nes";
    return n.substr(0, 38) + "...";
  };
  bmap* bar = picture(1, card.images() + "list_sel.png", 0, 0, 0);
  EXPECT_EQ(shown, composed([&] {
              drawfullscreen(bg);
              for (std::size_t i = 0; i < order.size(); ++i) {
                const int y = 120 + 60 * int(i);
                if (i == 0) {
                  drawrect_gamelist(bar, 0, y);
                  orange();
                } else {
                  white();
                }
                draw_text(expect_label(order[i]).c_str(), 50, y, 0);
              }
            }));
  close();

  // Local games: a title mark keeps its room; a label without one runs on
  // to the screen's edge; the mark of every line ends on the screen.
  const std::string title = game_name_brand_r[0];
  const std::vector<std::string> local = {name_of(60), std::string(60, 'm') + title + ".nes", name_of(90),
                                          name_of(255)};
  zr::test::make_dirs(card.local_games());
  for (const std::string& n : local) ASSERT_TRUE(write_file(card.local_games() + "/" + n, ""));
  open(card.local_games());
  const std::vector<std::string> local_order = names_of(browser.cur_dir_node);
  EXPECT_EQ(rendered(), local_list(local_order, 0));
  // What this must show: a marked line and lines cut both with and without one.
  int marked = 0;
  for (const std::string& n : local_order) marked += check_game_name_brand(("01 " + n).c_str()) != BRAND_NONE;
  EXPECT_EQ(marked, 1);
}

// The notice over the sample console's own art: it changes only its band,
// the band lies between the title and the first line, and no title pixel
// (the art's light text, every channel above 160) falls in it, in either mode.
TEST_F(BrowserDraw, TheNoticeReadsOnItsOwnBandBetweenTheTitleAndTheList) {
  struct mode {
    std::string folder, background;
    zr::sample::canvas art;
    int first_line;
  };
  const mode modes[] = {{card.games(), "background.png", zr::sample::sd_background(), 120},
                        {card.local_games(), "local_games_bg.jpg", zr::sample::local_games_background(), 200}};
  for (const mode& m : modes) {
    SCOPED_TRACE(m.background);
    ASSERT_TRUE(zr::sample::write_png_rgb(card.images() + m.background, m.art));
    zr::test::make_dirs(m.folder);
    ASSERT_TRUE(write_file(m.folder + "/Rally.nes", ""));
    open(m.folder);
    browser.file_list = true;
    const std::vector<uint32_t> list = rendered();
    std::snprintf(browser.browser_notice, sizeof browser.browser_notice,
                  "Not started, path too long: %s", std::string(90, 'x').c_str());
    browser.file_list = true;  // as a refused start leaves it: the list to draw again
    const std::vector<uint32_t> told = rendered();
    browser.browser_notice[0] = '\0';
    int top = kH, bottom = -1, right = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (list[std::size_t(y) * kW + x] != told[std::size_t(y) * kW + x]) {
          top = std::min(top, y), bottom = std::max(bottom, y), right = std::max(right, x);
        }
    ASSERT_GE(bottom, top) << "no notice drawn";
    EXPECT_LT(bottom, m.first_line) << "the notice reaches the list";
    EXPECT_LT(right, kW);
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < kW; ++x) {
        const zr::sample::rgba& p = m.art.at(x, y);
        ASSERT_FALSE(p.r > 160 && p.g > 160 && p.b > 160) << "title text under the notice at " << x << "," << y;
      }
    close();
  }
}

}  // namespace
