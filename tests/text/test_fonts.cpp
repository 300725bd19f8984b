// Fonts and alpha surfaces: each result code from a real file, cell sizes,
// gray expansion, and the built-in font against its source.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

#include "base/sys_path.h"
#include "facade/drawing.h"
#include "host/makers/fontgen/psf.h"
#include "host/makers/png_write/png_write.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"
#include "text/font_builtin.h"
#include "text/resources.h"

namespace {

using zr::test::CaptureStderr;
using zr::test::CaptureStdout;
using zr::test::write_samples_png;

// This gives varied samples that are the same on every call. For example, i = 13 gives (91 + 1) %
// 256 = 92, and with levels = 2 the values alternate 0, 1, 0.
std::vector<uint16_t> ramp(size_t n, int levels = 256) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint16_t((i * 7 + i / 13) % levels);
  return v;
}

// Loads `path`; returns the code and, for success, the bytes; `err` gets stderr.
int load(const std::string& path, std::vector<uint16_t>* bytes = nullptr, std::string* err = nullptr) {
  gr_surface* s = nullptr;
  // The capture is made before the call and read before it ends, so it holds only what this load
  // printed.
  CaptureStderr e;
  int r = res_create_alpha_surface(path.c_str(), &s);
  if (err) *err = e.text();
  // A non-zero code must come with no surface, and success with one.
  EXPECT_EQ(r != 0, s == nullptr);
  // This copies row_bytes * height samples, so any padding at the row ends takes part in the
  // comparison.
  if (s && bytes) *bytes = std::vector<uint16_t>(s->data, s->data + size_t(s->row_bytes) * s->height);
  res_free_surface(s);
  return r;
}

TEST(AlphaSurface, GrayOfAnyDepthBecomesEightBitCoverage) {
  zr::test::TempDir dir;
  std::vector<uint16_t> got;
  auto eight = ramp(37 * 5);
  ASSERT_TRUE(write_samples_png(dir.at("8.png"), 37, 5, 8, PNG_COLOR_TYPE_GRAY, eight));
  ASSERT_EQ(load(dir.at("8.png"), &got), 0);
  EXPECT_EQ(got, eight);
  for (int depth : {1, 2, 4}) {
    auto low = ramp(19 * 6, 1 << depth);
    ASSERT_TRUE(write_samples_png(dir.at("low.png"), 19, 6, depth, PNG_COLOR_TYPE_GRAY, low));
    ASSERT_EQ(load(dir.at("low.png"), &got), 0);
    // Low-depth gray is scaled to 0..255 by v * 255 / (2^depth - 1). For example, depth 2 sample 1
    // becomes 85, and depth 1 sample 1 becomes 255.
    for (auto& v : low) v = uint16_t(v * 255 / ((1 << depth) - 1));
    EXPECT_EQ(got, low) << "depth " << depth;
  }
  // Rows read once each from an interlaced file would give its passes,
  // scrambled, as the picture.
  ASSERT_TRUE(write_samples_png(dir.at("i.png"), 37, 5, 8, PNG_COLOR_TYPE_GRAY, eight, true));
  ASSERT_EQ(load(dir.at("i.png"), &got), 0);
  EXPECT_EQ(got, eight);
}

TEST(AlphaSurface, EachFailureHasItsCode) {
  zr::test::TempDir dir;
  EXPECT_EQ(load(dir.at("missing.png")), RES_CANNOT_OPEN);
  // These six bytes are fewer than the eight of a PNG signature.
  ASSERT_TRUE(zr::test::write_file(dir.at("short.png"), std::string("\x89PNG\r\n", 6)));
  EXPECT_EQ(load(dir.at("short.png")), RES_SHORT_FILE);
  // This file is long enough but does not begin with the PNG signature.
  ASSERT_TRUE(zr::test::write_file(dir.at("photo.png"), std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12)));
  EXPECT_EQ(load(dir.at("photo.png")), RES_NOT_PNG);

  ASSERT_TRUE(write_samples_png(dir.at("good.png"), 64, 64, 8, PNG_COLOR_TYPE_GRAY, ramp(64 * 64)));
  std::string good = zr::test::read_file(dir.at("good.png"));
  std::string bad_crc = good;
  bad_crc[29] ^= 1;  // inside the IHDR checksum
  ASSERT_TRUE(zr::test::write_file(dir.at("crc.png"), bad_crc));
  EXPECT_EQ(load(dir.at("crc.png")), RES_PNG_ERROR);
  ASSERT_TRUE(zr::test::write_file(dir.at("cut.png"), good.substr(0, good.size() - 40)));
  EXPECT_EQ(load(dir.at("cut.png")), RES_PNG_ERROR);  // while the rows are read

  // Only kinds the reader does not know say so on stderr.
  std::string err;
  // RGB and palette files are refused without printing. 16-bit gray and gray with alpha print
  // their depth, channels and PNG colour type.
  ASSERT_TRUE(write_samples_png(dir.at("rgb.png"), 4, 2, 8, PNG_COLOR_TYPE_RGB, ramp(4 * 2 * 3)));
  EXPECT_EQ(load(dir.at("rgb.png"), nullptr, &err), RES_UNSUPPORTED);
  EXPECT_EQ(err, "");
  ASSERT_TRUE(
      write_samples_png(dir.at("pal.png"), 4, 2, 8, PNG_COLOR_TYPE_PALETTE, ramp(4 * 2, 2)));
  EXPECT_EQ(load(dir.at("pal.png"), nullptr, &err), RES_UNSUPPORTED);
  EXPECT_EQ(err, "");
  ASSERT_TRUE(write_samples_png(dir.at("g16.png"), 4, 2, 16, PNG_COLOR_TYPE_GRAY, ramp(4 * 2)));
  EXPECT_EQ(load(dir.at("g16.png"), nullptr, &err), RES_UNSUPPORTED);
  EXPECT_EQ(err, "gr doesn't support PNG depth 16 channels 1 color_type 0\n");
  ASSERT_TRUE(
      write_samples_png(dir.at("ga.png"), 4, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, ramp(4 * 2 * 2)));
  EXPECT_EQ(load(dir.at("ga.png"), nullptr, &err), RES_UNSUPPORTED);
  EXPECT_EQ(err, "gr doesn't support PNG depth 8 channels 2 color_type 4\n");

  // On the 32-bit board width x height of these wraps: refused before allocating.
  ASSERT_TRUE(zr::test::write_file(dir.at("huge.png"), zr::test::png_header_only(1000000, 1000000)));
  EXPECT_EQ(load(dir.at("huge.png")), RES_NO_MEMORY);
  ASSERT_TRUE(zr::test::write_file(dir.at("wide.png"), zr::test::png_header_only(65537, 65537)));
  EXPECT_EQ(load(dir.at("wide.png")), RES_NO_MEMORY);
  // No wrap, but 2 GiB of alpha from a header of a few bytes.
  ASSERT_TRUE(zr::test::write_file(dir.at("tall.png"), zr::test::png_header_only(1000000, 2147)));
  EXPECT_EQ(load(dir.at("tall.png")), RES_NO_MEMORY);
}

TEST(AlphaSurface, TextChunksClaimingGigabytesAreNotRead) {
  // 41 bytes: a gray font header, then a text chunk claiming nearly 2 GB that
  // the file does not hold. It is refused at once, without that allocation.
  zr::test::TempDir dir;
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    SCOPED_TRACE(type);
    const std::string path = dir.at("claim.png");
    ASSERT_TRUE(zr::test::write_file(
        path, zr::pngwrite::png_chunk_claim_bytes(96, 32, PNG_COLOR_TYPE_GRAY, type, 0x79000003u)));
    zr::test::CaptureStderr quiet;
    const zr::test::peak_result r = zr::test::load_peak("font", path);
    EXPECT_EQ(r.status, 1);
    // The memory added while loading must stay under 4 << 20 = 4 MiB, far below what the chunk
    // claims.
    EXPECT_LT(r.added_bytes, 4 << 20);
  }
}

class FontFile : public ::testing::Test {
 protected:
  // Writes the font file (none for a width of 0), runs gr_init, returns its lines.
  std::string init_with(int w, int h, int depth = 8, int color = PNG_COLOR_TYPE_GRAY) {
    if (w > 0) {
      // RGB takes three samples per pixel, and gray one.
      size_t n = size_t(w) * h * (color == PNG_COLOR_TYPE_RGB ? 3 : 1);
      // The font is written under the StagedRoot, at the path whose absence gives the "cannot
      // open" result below.
      EXPECT_TRUE(write_samples_png(zr::sys_path("/usr/share/zirurez/res/font/18x32.png"), w, h,
                                    depth, color, ramp(n, 1 << depth)));
    }
    CaptureStdout out;
    // Each gr_init replaces the target and font of the one before, so a test may call init_with
    // several times. Its printed result line is what is returned.
    gr_init(64, 40, 64 * 4, 32, frame.data());
    return out.text();
  }
  // gr_exit clears the font and target before the next test's StagedRoot and frame are made.
  void TearDown() override { gr_exit(); }
  zr::test::StagedRoot root;
  std::vector<uint32_t> frame = std::vector<uint32_t>(64 * 40);
};

TEST_F(FontFile, MissingOrRefusedFileFallsBackToTheBuiltInFont) {
  // With no file (-1), the built-in font is used. Its 960-wide texture is 96 cells of 10, and its
  // 18 rows are one row of cells.
  EXPECT_EQ(init_with(0, 0), "gr_init_font -1\nfailed to read font: res=-1 (cannot open the file)\n");
  EXPECT_EQ(gr_sys_font()->char_width, 10);
  EXPECT_EQ(gr_sys_font()->char_height, 18);
  EXPECT_EQ(gr_sys_font()->texture->width, 960);
  EXPECT_EQ(gr_sys_font()->texture->height, 18);  // no bold row
  EXPECT_EQ(init_with(1728, 64, 8, PNG_COLOR_TYPE_RGB), "gr_init_font -7\nfailed to read font: res=-7 (not a gray glyph strip of usable size)\n");
  EXPECT_EQ(gr_sys_font()->char_width, 10);
  // Too small for 96 cells: cells of width 0 would make all text vanish.
  EXPECT_EQ(init_with(95, 64), "gr_init_font -7\nfailed to read font: res=-7 (not a gray glyph strip of usable size)\n");
  EXPECT_EQ(init_with(1728, 1), "gr_init_font -7\nfailed to read font: res=-7 (not a gray glyph strip of usable size)\n");
  EXPECT_EQ(gr_sys_font()->char_height, 18);
}

TEST_F(FontFile, CellSizeIsTheStripDividedWithRemaindersDropped) {
  // The cell is w / 96 by h / 2. For example, 1730 / 96 = 18 remainder 2 and 65 / 2 = 32 remainder
  // 1. A 96 x 2 strip gives 1 x 1 cells.
  for (auto [w, h] : {std::pair{1728, 64}, std::pair{1730, 65}, std::pair{96, 2}}) {
    EXPECT_EQ(init_with(w, h), "gr_init_font 0\n");
    EXPECT_EQ(gr_sys_font()->char_width, w / 96);
    EXPECT_EQ(gr_sys_font()->char_height, h / 2);
  }
  EXPECT_EQ(init_with(1728, 64, 4), "gr_init_font 0\n");  // 4-bit gray, expanded
  const gr_surface* t = gr_sys_font()->texture;
  auto want = ramp(1728 * 64, 16);
  // 4-bit samples are multiplied by 17 (255 / 15), so 15 becomes 255.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(t->data[i], want[i] * 17) << i;
}

TEST(BuiltInFont, RunsDecodeToTheStripAndNeverPastIt) {
  // 17280 = 960 * 18, the built-in strip.
  EXPECT_EQ(font.width * font.height, 17280u);
  // The 64 extra bytes set to 0x55 would show any write past the requested length.
  std::vector<unsigned char> strip(17280 + 64, 0x55);
  EXPECT_EQ(gr_unpack_runs(font.runs, strip.data(), 17280), 17280u);
  for (size_t i = 0; i < 17280; ++i) ASSERT_TRUE(strip[i] == 0 || strip[i] == 255) << i;
  EXPECT_EQ(strip[17280], 0x55);

  const unsigned char runs[] = {0xFF, 0x7F, 0x85, 0};
  std::vector<unsigned char> out(20, 7);
  // The return is the length the runs describe, not the limit. Only the first 10 bytes are
  // written, and the rest keep their 7.
  EXPECT_EQ(gr_unpack_runs(runs, out.data(), 10), 259u);
  EXPECT_EQ(out, std::vector<unsigned char>({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 7, 7, 7, 7, 7,
                                             7, 7, 7, 7, 7}));
}

TEST(BuiltInFont, GlyphsAreThoseOfTheSourceFont) {
  std::string err;
  auto psf = zr::fontgen::read_psf(ZR_CONSOLEFONTS "/Lat15-Terminus18x10.psf.gz", err);
  ASSERT_TRUE(psf) << err;
  std::vector<unsigned char> strip(17280);
  gr_unpack_runs(font.runs, strip.data(), strip.size());
  // These are the printable ASCII codes, one 10-wide cell each in a 960-wide strip. For example,
  // 'A' (0x41) starts at column (0x41 - 0x20) * 10 = 330.
  for (int c = 0x20; c <= 0x7E; ++c) {
    auto cell = zr::fontgen::render_cell(*psf, uint32_t(c), 10, 18);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(strip[size_t(y) * 960 + size_t(c - 0x20) * 10 + x], cell[size_t(y) * 10 + x])
            << "code " << c << " at " << x << "," << y;
  }
  // This makes sure the strip is not blank, since a blank strip could match a source that also
  // rendered nothing.
  EXPECT_NE(std::count(strip.begin(), strip.end(), 255), 0);
}

}  // namespace
