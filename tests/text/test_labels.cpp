// Labels beyond ASCII: each glyph cell against the source fonts read here
// (the console fonts' .psf.gz and the .hex of the wide glyphs), combining
// marks composed or dropped, "?" where no source has a character, and a
// glyph file that cannot be used told once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "facade/drawing.h"
#include "host/makers/fontgen/psf.h"
#include "host/makers/fontgen/wide_glyph_file.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"
#include "text/label.h"

namespace {

using zr::test::MemoryFrame;

constexpr uint32_t kBlack = 0xFF000000;
constexpr char kFontDir[] = "/usr/share/zirurez/res/font/";
constexpr char kHex[] = ZR_UNIFONT_HEX;

// The .hex glyphs of some codes, read straight from the file: 16 rows of
// 8 or 16 pixels.
std::map<char32_t, std::vector<std::vector<bool>>> hex_glyphs(const std::vector<char32_t>& codes) {
  std::map<char32_t, std::vector<std::vector<bool>>> out;
  std::ifstream in(kHex);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    const char32_t code = char32_t(std::stoul(line.substr(0, colon), nullptr, 16));
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
    const std::string bits = line.substr(colon + 1);
    const std::size_t width = bits.size() / 16 * 4;  // 32 digits: 8 wide, 64: 16
    std::vector<std::vector<bool>> rows(16, std::vector<bool>(width));
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const int digit = std::stoi(bits.substr(y * width / 4 + x / 4, 1), nullptr, 16);
        rows[y][x] = (digit >> (3 - x % 4)) & 1;
      }
    out[code] = rows;
  }
  return out;
}

class Labels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zr::test::make_dirs(root.path() + kFontDir)); }
  void TearDown() override {
    deinit_text();
    gr_color(255, 255, 255, 255);
  }
  // Text on `f` with the fonts now at the root; what starting it printed.
  std::string init(MemoryFrame& f) {
    zr::test::CaptureStdout out;
    EXPECT_EQ(init_text(&f.fb), 0);
    return out.text();
  }
  void add_png_font() { ASSERT_TRUE(zr::test::make_png_font(root.path() + kFontDir + "18x32.png")); }
  void add_glyph_file() {
    std::string error;
    ASSERT_TRUE(zr::fontgen::write_wide_glyphs(kHex, root.path() + kFontDir + "wide.glyphs", error)) << error;
  }
  // Whether the pixel is lit in white (anything but the background).
  static bool lit(MemoryFrame& f, int x, int y) { return f.at(x, y) != kBlack; }

  zr::test::StagedRoot root;
};

// Each character of a label in Latin-1, Latin Extended-A, Greek and Cyrillic,
// in both sizes of font, cell for cell as the console font draws it.
TEST_F(Labels, LettersBeyondAsciiAreTheConsoleFontsGlyphsInBothSizes) {
  const std::u32string codes = U"Café Őrség łódź Ελληνικά Ёжик Ωμέγα";
  const std::string utf8 = "Café Őrség łódź Ελληνικά Ёжик Ωμέγα";
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "18 x 32 PNG font" : "built-in 10 x 18 font");
    if (png) add_png_font();
    std::string err;
    const auto psf = zr::fontgen::read_psf(png ? ZR_CONSOLEFONTS "/Uni2-Terminus32x16.psf.gz"
                                               : ZR_CONSOLEFONTS "/Uni2-Terminus18x10.psf.gz",
                                           err);
    ASSERT_TRUE(psf) << err;
    const int cw = png ? 18 : 10, ch = png ? 32 : 18;
    MemoryFrame f(int(codes.size()) * cw + 4, ch, kBlack);
    init(f);
    gr_color(255, 255, 255, 255);
    EXPECT_EQ(draw_label(utf8.c_str(), 0, 0, 0), ch);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const auto cell = zr::fontgen::render_cell(*psf, uint32_t(codes[i]), cw, ch);
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          ASSERT_EQ(lit(f, int(i) * cw + x, y), cell[std::size_t(y) * cw + x] != 0)
              << "U+" << std::hex << uint32_t(codes[i]) << std::dec << " at " << x << "," << y;
    }
    deinit_text();
  }
}

// Kana, ideographs, Hangul and fullwidth forms from the glyph file: two
// cells each (a halfwidth form one), the .hex glyph doubled in a 32-high
// font and as it is, a row under the top, in the 18-high built-in one.
TEST_F(Labels, WideCharactersComeFromTheGlyphFileScaledToTheFont) {
  add_glyph_file();
  const std::vector<char32_t> codes = {U'ポ', U'プ', U'ラ', U'ン', U'宝', U'石', U'路', U'红', U'한', U'Ａ', U'ｱ'};
  const auto hex = hex_glyphs(codes);
  ASSERT_EQ(hex.size(), codes.size());
  const std::string label = "ポプラン宝石路红한Ａｱ";
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "18 x 32 PNG font" : "built-in 10 x 18 font");
    if (png) add_png_font();
    const int cw = png ? 18 : 10, ch = png ? 32 : 18, scale = png ? 2 : 1;
    MemoryFrame f(21 * cw, ch, kBlack);
    init(f);
    ASSERT_EQ(zr::label_cells(label, gr_sys_glyphs()), 21);
    draw_label(label.c_str(), 0, 0, 0);
    int x0 = 0;
    for (char32_t c : codes) {
      const auto& rows = hex.at(c);
      const int cells = rows[0].size() == 16 ? 2 : 1, box = cells * cw;
      const int w = int(rows[0].size()) * scale, left = (box - w) / 2, top = (ch - 16 * scale) / 2;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < box; ++x) {
          const int gx = x - left, gy = y - top;
          const bool want = gx >= 0 && gx < w && gy >= 0 && gy < 16 * scale && rows[gy / scale][gx / scale];
          ASSERT_EQ(lit(f, x0 + x, y), want) << "U+" << std::hex << uint32_t(c) << std::dec << " at " << x << ","
                                             << y;
        }
      x0 += box;
    }
    deinit_text();
  }
}

// What a decomposed name draws: its precomposed form where one exists, the
// letter alone where none does; a mark before any letter is dropped; what
// no source has is one "?", and so is each byte of a broken sequence.
TEST_F(Labels, CombiningMarksComposeOrDropAndUnknownCharactersShowAsOneQuestionMark) {
  add_glyph_file();
  const std::pair<std::string, std::string> same[] = {
      {"Cafe\xCC\x81", "Café"},                    // e + acute
      {"\xD0\x95\xCC\x88жик", "Ёжик"},             // Е + diaeresis
      {"\xCE\xB9\xCC\x88\xCC\x81", "ΐ"},          // two marks, one after the other
      {"u\xCC\x88\xCC\x84", "ü"},                  // the second composes no further
      {"ホ\xE3\x82\x9A" "プラ", "ポプラ"},     // kana and its sound mark
      {"x\xCC\x81y", "xy"},                        // no precomposed x with acute
      {"\xCC\x81" "abc", "abc"},                   // a mark with no letter before it
      {"\xF0\x9F\x98\x80!", "?!"},                 // a character no source has
      {"\xFF\xC3(\xE2\x82", "?" "?(?" "?"},        // no character at all
      {"tab\there", "tab?here"},                   // a control character
  };
  MemoryFrame a(400, 18, kBlack), b(400, 18, kBlack);
  for (const auto& [label, shown] : same) {
    SCOPED_TRACE(label);
    init(a);
    draw_label(label.c_str(), 0, 0, 0);
    const int cells = zr::label_cells(label, gr_sys_glyphs());
    init(b);
    draw_label(shown.c_str(), 0, 0, 0);
    EXPECT_EQ(cells, zr::label_cells(shown, gr_sys_glyphs()));
    EXPECT_EQ(a.pixels, b.pixels);
    std::fill(a.pixels.begin(), a.pixels.end(), kBlack);
    std::fill(b.pixels.begin(), b.pixels.end(), kBlack);
  }
  EXPECT_EQ(zr::label_cells("ΐ", gr_sys_glyphs()), 1);
}

// Without a usable glyph file the wide characters are "?", and why is told
// the first time one is needed, not before and not again.
TEST_F(Labels, AGlyphFileThatCannotBeUsedIsToldOnceWhenFirstNeeded) {
  const std::string file = root.path() + kFontDir + "wide.glyphs";
  for (const char* kind : {"missing", "truncated"}) {
    SCOPED_TRACE(kind);
    if (std::string(kind) == "truncated") {
      add_glyph_file();
      ASSERT_EQ(::truncate(file.c_str(), 5000), 0);
    }
    MemoryFrame a(200, 18, kBlack), b(200, 18, kBlack);
    EXPECT_EQ(init(a).find("glyph file"), std::string::npos);
    zr::test::CaptureStdout said;
    draw_label("Café", 0, 0, 0);
    draw_label("宝石路 中", 0, 0, 0);
    draw_label("红", 0, 0, 0);
    const std::string out = said.text();
    EXPECT_EQ(out.find("glyph file " + file + ": "), 0u) << out;
    EXPECT_EQ(out.find("glyph file", 1), std::string::npos) << out;
    std::fill(a.pixels.begin(), a.pixels.end(), kBlack);
    draw_label("宝石路 中", 0, 0, 0);
    init(b);
    draw_label("??? ?", 0, 0, 0);
    EXPECT_EQ(a.pixels, b.pixels);
    deinit_text();
  }
}

}  // namespace
