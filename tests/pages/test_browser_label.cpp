// What a list line shows of a name: cut in cells after a whole character,
// its marks with it, a double-width character never split.
#include <gtest/gtest.h>

#include "host/makers/fontgen/wide_glyph_file.h"
#include "pages/browser_label.h"
#include "tests/support/test_support.h"

namespace {

TEST(ShownLabel, IsCutInCellsAfterAWholeCharacterAndItsMarks) {
  zr::test::TempDir dir;
  const std::string file = dir.path() + "/wide.glyphs";
  std::string error;
  ASSERT_TRUE(zr::fontgen::write_wide_glyphs(ZR_UNIFONT_HEX, file, error)) << error;
  const zr::glyph_sources wide(10, 18, file), narrow(10, 18, "");
  const struct {
    const char* label;
    int fits;
    const zr::glyph_sources& glyphs;
    const char* shown;
  } cases[] = {
      {"ポプラン", 8, wide, "ポプラン"},            // eight cells fit
      {"ポプラン", 7, wide, "ポプ..."},             // room for four, then the dots
      {"ポプラン", 6, wide, "ポ..."},               // a double-width character is not split
      {"ポプラン", 4, narrow, "ポプラン"},          // without the glyph file: a "?" each
      {"宝石路 - 红", 11, wide, "宝石路 - 红"},
      {"Cafe\u0301 noir", 9, wide, "Cafe\u0301 noir"},  // the mark takes no cell
      {"Cafe\u0301 noir", 7, wide, "Cafe\u0301..."},    // and goes with its letter
      {"Ёжик в тумане", 8, wide, "Ёжик ..."},
      {"abcd", 2, wide, ".."},
      {"abc", -1, wide, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_label(c.label, c.fits, c.glyphs), c.shown) << c.label << " in " << c.fits;
}

}  // namespace
