// What each browser screen draws, against the screens a person looked at once
// (a screen that differs is saved as a PNG beside the build): the numbered
// local games list with its counter and brand marks, the SD card list with
// its bar and preview, the empty folder, the preview pages, and names too
// long for their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_label.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "host/makers/sample_console/art.h"
#include "tests/pages/browser_fixture.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::make_planes;
using zr::test::write_file;

constexpr int kW = 1280, kH = 720;

// The screens' hashes, as looked at. An empty local list shows the same
// with its line selected or none.
constexpr uint64_t kLocalPages[13] = {
    0xc78a059921c2ac8cull, 0xf1d346173c24138full, 0xbdf65384cd385681ull, 0x07661375c4ec8518ull,
    0xee0befd578d8bf31ull, 0x89e0a13912891c4aull, 0x9c569890788dac5cull, 0x07b61d76f85dd249ull,
    0x7634993e7c78ed60ull, 0x307942949ac96ef1ull, 0xc18f8d54d7a879e2ull, 0x45adbdf9e4b69232ull,
    0x8e64057f37d89e0full};
constexpr uint64_t kLocalEmpty = 0xccbe85b3fa350996ull, kLocalEmptyNoLine = 0xccbe85b3fa350996ull;
constexpr uint64_t kSdEmpty = 0xde772eab03cc8b25ull;
constexpr uint64_t kSdList[4] = {0x60eb3c87930bb726ull, 0x2d75385fb4a7e0fcull, 0x5ecb49f884284f09ull,
                                 0x3c62fa525980f45aull};
constexpr uint64_t kVantorelPreview = 0x1bf050b19070283full, kCommonPreview = 0x7307badf80c4467dull;
constexpr uint64_t kLocalCutTitle = 0x5ea2f5a4a2725e4bull, kSdCutName = 0xd1ebf2935bc4f5d5ull;
constexpr uint64_t kRefusedNotice = 0x2260ab1e72903981ull, kRefusedAfterKey = 0x1dfcdbdcaf760a03ull;
constexpr uint64_t kSdLongAndUtf8 = 0xdc34bd4f6f146d57ull, kLocalLong = 0x4d5c3d86481808f3ull;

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
  // The frame, against a screen a person has seen.
  void expect_screen(const std::vector<uint32_t>& pixels, uint64_t want, const std::string& name) {
    EXPECT_EQ(zr::test::frame_mismatch(pixels, kW, kH, want, "browser_" + name), "");
  }

  static std::vector<std::string> names_of(const folder_node* node) {
    std::vector<std::string> out;
    for (const auto& [n, t] : zr::test::listed(node)) out.push_back(n);
    return out;
  }

  zr::test::StagedCard card;
  zr::test::GuardedScreen frame{kW, kH};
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
  const int selected[13] = {0, 13, 24, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(selected[i]);
    browser.cur_dir_node->sel_index = selected[i];
    browser.file_list = true;
    expect_screen(rendered(), kLocalPages[i], "local_" + std::to_string(selected[i]));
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
  expect_screen(rendered(), kLocalEmpty, "local_empty");
  browser.cur_dir_node->sel_index = -1;  // as after UP
  browser.file_list = true;
  expect_screen(rendered(), kLocalEmptyNoLine, "local_empty_no_line");

  close();
  open(card.games());
  expect_screen(rendered(), kSdEmpty, "sd_empty");
}

TEST_F(BrowserDraw, SdCardListHasTheBarAndThePreviewOfTheSelectedLine) {
  for (const char* n : {"Rally.nes", "Fox.gb", "Zebra.sfc"})
    ASSERT_TRUE(write_file(card.games() + "/" + n, ""));
  ASSERT_TRUE(zr::test::make_dirs(card.games() + "/Ra"));
  open(card.games());
  const auto names = names_of(browser.cur_dir_node);
  ASSERT_EQ(names.size(), 4u);
  ASSERT_EQ(names[0], "Ra");  // folders first
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(names[s]);
    // The preview file: the name less its last three bytes, then "png".
    const std::string stem = names[s].size() < 3 ? "" : names[s].substr(0, names[s].size() - 3);
    const std::string preview = card.root().at("/usr/share/game/" + stem + "png");
    browser.cur_dir_node->sel_index = s;
    browser.file_list = true;
    const auto got = rendered();
    EXPECT_EQ(last_out, "path=" + preview + ",str_len=" + std::to_string(names[s].size()) + "\n");
    expect_screen(got, kSdList[s], "sd_list_" + std::to_string(s));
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
  // Its own picture is half a screen high: the list's lower half stays.
  expect_screen(rendered(), kVantorelPreview, "vantorel_preview");
  browser_page.onkey(KEY_B, 1);
  EXPECT_EQ(rendered(), before);
  // With no Vantorel flag, the common picture.
  showpage_local_games_prev(nullptr, 0);
  expect_screen(frame.pixels(), kCommonPreview, "common_preview");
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
  expect_screen(rendered(), kLocalCutTitle, "local_cut_title");
  close();
  // A preview path past 256 bytes would name another picture: none is drawn.
  ASSERT_TRUE(write_file(card.games() + "/" + name, ""));
  open(card.games());
  expect_screen(rendered(), kSdCutName, "sd_cut_name");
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
  rendered();
  {
    zr::test::CaptureStdout quiet;
    EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
  }
  EXPECT_TRUE(card.runs().empty());
  EXPECT_TRUE(browser.file_list);
  expect_screen(rendered(), kRefusedNotice, "refused_notice");
  browser_page.onkey(KEY_DOWN, 1);
  expect_screen(rendered(), kRefusedAfterKey, "refused_after_key");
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
  // The background as its file holds it, opaque.
  const zr::test::Planes ground = make_planes(kW, kH, false);
  std::size_t past_edge = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 800; x < kW; ++x) {
      const std::size_t i = std::size_t(y) * kW + x;
      const uint32_t pixel = 0xFF000000u | uint32_t(ground.rgb[3 * i]) << 16 | uint32_t(ground.rgb[3 * i + 1]) << 8 |
                             ground.rgb[3 * i + 2];
      past_edge += shown[i] != pixel;
    }
  EXPECT_EQ(past_edge, 0u) << "pixels of the list at or past the preview's left edge";
  ASSERT_EQ(names_of(browser.cur_dir_node).size(), names.size());
  // Labels cut to 38 characters and "...", and "Pokémon ?? ??(?? end.nes".
  expect_screen(shown, kSdLongAndUtf8, "sd_long_and_utf8");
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
  expect_screen(rendered(), kLocalLong, "local_long");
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
