/*
 * Tests the PNG and JPEG decoders along the path the loader takes: a size query, then a load into
 * an RGB buffer the caller sized, with an alpha plane handed back through a pointer. Decoded and
 * decode_png hold one PNG load's outcome and use a sentinel address to tell whether the decoder
 * wrote the alpha pointer at all. A parameterised suite checks PNG colour types and bit depths,
 * flat and Adam7, against planes the support writer returns. Further tests cover identification,
 * result codes 1 for a missing file and 2 for a broken one, open descriptors, and refusal of sizes
 * past the caller's buffer or the limit.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/jpeg.h"
#include "image/png.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::Planes;
using zr::test::PngKind;

// rc starts at -99 so a load that never ran differs from the 0, 1 and 2 the decoder returns.
struct Decoded {
  int rc = -99;
  std::vector<unsigned char> rgb;
  unsigned char* alpha = nullptr;
  // Set when the decoder left the sentinel in place; alpha is then null, so the destructor frees
  // only a plane the decoder handed out.
  bool alpha_untouched = false;
  ~Decoded() {
    if (!alpha_untouched) std::free(alpha);
  }
};

// Size query, then decode into a buffer of that size, as the loader does.
void decode_png(const std::string& path, Decoded& d, int* w = nullptr, int* h = nullptr) {
  int x = 0, y = 0;
  // A failed ASSERT returns from this helper only, leaving d.rc at -99 for the caller's checks.
  ASSERT_EQ(fh_png_getsize(path.c_str(), &x, &y), 0);
  // The 0xCC fill makes any byte the decoder skips show up as a mismatch against the expected
  // planes.
  d.rgb.assign(static_cast<std::size_t>(x) * y * 3, 0xCC);
  // Static, so its address is fixed and can never be a plane the decoder allocates.
  static unsigned char sentinel;
  d.alpha = &sentinel;
  d.rc = fh_png_load(path.c_str(), d.rgb.data(), &d.alpha, x, y);
  d.alpha_untouched = d.alpha == &sentinel;
  if (d.alpha_untouched) d.alpha = nullptr;
  if (w) *w = x;
  if (h) *h = y;
}

// An empty vector when no plane came back, so it compares directly with an empty expect.alpha.
std::vector<unsigned char> alpha_of(const Decoded& d, std::size_t n) {
  return d.alpha ? std::vector<unsigned char>(d.alpha, d.alpha + n) : std::vector<unsigned char>{};
}

struct Kind {
  const char* name;
  PngKind kind;
};

// Failure messages and trace output show the kind's name.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class PngKinds : public testing::TestWithParam<Kind> {};

// Every kind of PNG arrives as 8-bit R, G, B with an alpha plane exactly when
// it carries alpha or a tRNS chunk; the Adam7 twin decodes to the same planes.
TEST_P(PngKinds, DecodesToExpectedPlanesInterlacedOrNot) {
  zr::test::TempDir dir;
  const Kind& k = GetParam();
  // Source planes carry alpha only for colour types with an alpha channel.
  const bool alpha = k.kind.color_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                     k.kind.color_type == PNG_COLOR_TYPE_GRAY_ALPHA;
  // 37 x 23 has odd sizes, 1 x 1 leaves most Adam7 passes empty, and 3 x 9 is narrow and tall.
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{3, 9}}) {
    const Planes src = zr::test::make_planes(w, h, alpha);
    PngKind flat = k.kind;
    flat.interlaced = false;
    PngKind adam7 = k.kind;
    adam7.interlaced = true;
    // The expected planes are what the flat file holds after its conversion, and the Adam7 file
    // must decode to those same bytes.
    const Planes expect = zr::test::write_planes_png(dir.at("flat.png"), src, flat);
    zr::test::write_planes_png(dir.at("adam7.png"), src, adam7);

    for (const char* file : {"flat.png", "adam7.png"}) {
      SCOPED_TRACE(std::string(k.name) + " " + file + " " + std::to_string(w) + "x" +
                   std::to_string(h));
      Decoded d;
      int x = 0, y = 0;
      decode_png(dir.at(file), d, &x, &y);
      ASSERT_EQ(d.rc, 0);
      EXPECT_EQ(x, w);
      EXPECT_EQ(y, h);
      EXPECT_EQ(d.rgb, expect.rgb);
      // An alpha plane is handed out exactly when the expected planes have one.
      EXPECT_EQ(!d.alpha_untouched, !expect.alpha.empty());
      EXPECT_EQ(alpha_of(d, expect.alpha.size()), expect.alpha);
    }
  }
}

// Each kind's name becomes the test name suffix, so the names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, PngKinds,
    testing::Values(Kind{"rgb8", {PNG_COLOR_TYPE_RGB, 8}}, Kind{"rgb16", {PNG_COLOR_TYPE_RGB, 16}},
                    Kind{"rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8}},
                    Kind{"rgba16", {PNG_COLOR_TYPE_RGB_ALPHA, 16}},
                    Kind{"rgb_trns", {PNG_COLOR_TYPE_RGB, 8, false, true}},
                    Kind{"palette8", {PNG_COLOR_TYPE_PALETTE, 8}},
                    Kind{"palette4", {PNG_COLOR_TYPE_PALETTE, 4}},
                    Kind{"palette2", {PNG_COLOR_TYPE_PALETTE, 2}},
                    Kind{"palette1", {PNG_COLOR_TYPE_PALETTE, 1}},
                    Kind{"palette8_trns", {PNG_COLOR_TYPE_PALETTE, 8, false, true}},
                    Kind{"palette2_trns", {PNG_COLOR_TYPE_PALETTE, 2, false, true}},
                    Kind{"gray8", {PNG_COLOR_TYPE_GRAY, 8}},
                    Kind{"gray16", {PNG_COLOR_TYPE_GRAY, 16}},
                    Kind{"gray4", {PNG_COLOR_TYPE_GRAY, 4}},
                    Kind{"gray2", {PNG_COLOR_TYPE_GRAY, 2}},
                    Kind{"gray1", {PNG_COLOR_TYPE_GRAY, 1}},
                    Kind{"gray8_trns", {PNG_COLOR_TYPE_GRAY, 8, false, true}},
                    Kind{"gray_alpha8", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
                    Kind{"gray_alpha16", {PNG_COLOR_TYPE_GRAY_ALPHA, 16}}),
    [](const testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// Changing byte 0 still identifies as PNG; a file with only three bytes, plain text and a missing
// file do not.
TEST(PngIdentify, LooksAtBytesOneToThreeOnly) {
  zr::test::TempDir dir;
  zr::test::write_planes_png(dir.at("a.png"), zr::test::make_planes(4, 4, false), {});
  std::string bytes = zr::test::read_file(dir.at("a.png"));
  EXPECT_EQ(fh_png_id(dir.at("a.png").c_str()), 1);
  bytes[0] = 'x';
  ASSERT_TRUE(zr::test::write_file(dir.at("b.png"), bytes));
  EXPECT_EQ(fh_png_id(dir.at("b.png").c_str()), 1);
  ASSERT_TRUE(zr::test::write_file(dir.at("short"), std::string("\x89PN")));
  EXPECT_EQ(fh_png_id(dir.at("short").c_str()), 0);
  ASSERT_TRUE(zr::test::write_file(dir.at("text"), std::string("hello world")));
  EXPECT_EQ(fh_png_id(dir.at("text").c_str()), 0);
  EXPECT_EQ(fh_png_id(dir.at("missing").c_str()), 0);
  // libpng checks the whole signature: a wrong first byte fails the size query.
  int w = 0, h = 0;
  // fh_png_id accepts b.png, yet its size query returns 2.
  EXPECT_EQ(fh_png_getsize(dir.at("b.png").c_str(), &w, &h), 2);
}

TEST(JpegIdentify, JfifOrStartOfImageMarker) {
  zr::test::TempDir dir;
  const Planes p = zr::test::make_planes(16, 8, false);
  zr::test::write_jpeg(dir.at("jfif.jpg"), p);
  zr::test::write_jpeg(dir.at("exif.jpg"), p, false, false);
  const std::string exif = zr::test::read_file(dir.at("exif.jpg"));
  // These asserts confirm the second file starts with start-of-image followed by an APP1 marker
  // and has no JFIF anywhere, so identification must accept it by the marker alone.
  ASSERT_EQ(exif.substr(0, 4), std::string("\xFF\xD8\xFF\xE1", 4));
  ASSERT_EQ(exif.find("JFIF"), std::string::npos);
  EXPECT_EQ(fh_jpeg_id(dir.at("jfif.jpg").c_str()), 1);
  EXPECT_EQ(fh_jpeg_id(dir.at("exif.jpg").c_str()), 1);
  int w = 0, h = 0;
  EXPECT_EQ(fh_jpeg_getsize(dir.at("exif.jpg").c_str(), &w, &h), 0);
  EXPECT_EQ(w, 16);
  // JFIF at offset 6, where a JFIF segment's identifier sits after the two-byte markers and
  // length, is accepted even with no start-of-image marker.
  ASSERT_TRUE(zr::test::write_file(dir.at("jfif_only"), std::string("\0\0\0\0\0\0JFIF", 10)));
  EXPECT_EQ(fh_jpeg_id(dir.at("jfif_only").c_str()), 1);
  // Start-of-image alone, two bytes, is refused.
  ASSERT_TRUE(zr::test::write_file(dir.at("two"), std::string("\xFF\xD8", 2)));
  EXPECT_EQ(fh_jpeg_id(dir.at("two").c_str()), 0);
  EXPECT_EQ(fh_jpeg_id(dir.at("missing").c_str()), 0);
  zr::test::write_planes_png(dir.at("a.png"), p, {});
  EXPECT_EQ(fh_jpeg_id(dir.at("a.png").c_str()), 0);
}

// Decodes a JPEG the way the loader does; returns the result code.
int decode_jpeg(const std::string& path, std::vector<unsigned char>& rgb, int* w, int* h,
                unsigned char** alpha) {
  // A failed size query returns its code unchanged and skips the load.
  if (int rc = fh_jpeg_getsize(path.c_str(), w, h)) return rc;
  // Three bytes per pixel at the queried size.
  rgb.assign(static_cast<std::size_t>(*w) * *h * 3, 0);
  return fh_jpeg_load(path.c_str(), rgb.data(), alpha, *w, *h);
}

TEST(JpegDecode, ColourAndGrayArriveAsRgbAndAlphaIsNeverTouched) {
  zr::test::TempDir dir;
  const Planes p = zr::test::make_planes(40, 24, false);
  for (bool gray : {false, true}) {
    SCOPED_TRACE(gray ? "gray" : "colour");
    zr::test::write_jpeg(dir.at("p.jpg"), p, gray, true, 100);
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    // A JPEG load must leave the alpha pointer as it found it, checked below.
    unsigned char sentinel = 0;
    unsigned char* alpha = &sentinel;
    ASSERT_EQ(decode_jpeg(dir.at("p.jpg"), rgb, &w, &h, &alpha), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(alpha, &sentinel);
    int worst = 0;
    long total = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      if (gray) {
        // A grayscale JPEG comes back with all three channels equal.
        EXPECT_EQ(rgb[i], rgb[i + 1]);
        EXPECT_EQ(rgb[i], rgb[i + 2]);
        worst = std::max(worst, std::abs(int(rgb[i]) - int(p.rgb[i])));
      } else {
        for (int c = 0; c < 3; ++c) total += std::abs(int(rgb[i + c]) - int(p.rgb[i + c]));
      }
    }
    // Lossy, but at quality 100 close: a channel mix-up or a shifted row is not.
    if (gray) {
      EXPECT_LE(worst, 4);
    } else {
      // Integer mean absolute error per channel byte, below 3.
      EXPECT_LT(total / static_cast<long>(rgb.size()), 3);
    }
  }
}

// Both size query and load return 1 for a missing file.
TEST(Decoders, MissingFileGivesOneAndBrokenFilesGiveTwoWithFilesClosed) {
  zr::test::TempDir dir;
  int w = 0, h = 0;
  EXPECT_EQ(fh_png_getsize(dir.at("none.png").c_str(), &w, &h), 1);
  EXPECT_EQ(fh_jpeg_getsize(dir.at("none.jpg").c_str(), &w, &h), 1);
  unsigned char buf[3];
  unsigned char* alpha = nullptr;
  EXPECT_EQ(fh_png_load(dir.at("none.png").c_str(), buf, &alpha, 1, 1), 1);
  EXPECT_EQ(fh_jpeg_load(dir.at("none.jpg").c_str(), buf, &alpha, 1, 1), 1);

  // Open descriptors are counted before the broken loads and again at the end, so a failure path
  // that leaves a file open fails the test.
  const int fds = zr::test::open_fd_count();
  const Planes p = zr::test::make_planes(64, 64, true);
  for (bool interlaced : {false, true}) {
    zr::test::write_planes_png(dir.at("cut.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8, interlaced});
    const long size = static_cast<long>(zr::test::read_file(dir.at("cut.png")).size());
    // Half the file cuts into the pixel data; the load returns 2 and hands out no alpha plane.
    zr::test::truncate_file(dir.at("cut.png"), size / 2);
    Decoded d;
    decode_png(dir.at("cut.png"), d);
    EXPECT_EQ(d.rc, 2);
    EXPECT_TRUE(d.alpha_untouched) << "no alpha plane is handed out on failure";
  }
  // A byte of the compressed picture changed on the card: the chunk's CRC
  // refuses it, whatever the inflated bytes would have been.
  zr::test::write_planes_png(dir.at("flipped.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false});
  std::string bytes = zr::test::read_file(dir.at("flipped.png"));
  const std::size_t idat = bytes.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The chunk length is the big-endian word just before the type; only its low two bytes are read,
  // which hold the whole length for a chunk under 65536 bytes.
  const std::size_t length = static_cast<unsigned char>(bytes[idat - 2]) * 256u + static_cast<unsigned char>(bytes[idat - 1]);
  // Flips one bit at data offsets 2, the middle and the last byte; a length of 1000 flips bytes 2,
  // 500 and 999.
  for (const std::size_t at : {std::size_t{2}, length / 2, length - 1}) {
    SCOPED_TRACE(at);
    std::string changed = bytes;
    changed[idat + 4 + at] = static_cast<char>(changed[idat + 4 + at] ^ 0x10);
    ASSERT_TRUE(zr::test::write_file(dir.at("flipped.png"), changed));
    Decoded d;
    // Silences the decoder's error output while the broken file loads.
    zr::test::CaptureStderr quiet;
    decode_png(dir.at("flipped.png"), d);
    EXPECT_EQ(d.rc, 2);
  }
  zr::test::write_jpeg(dir.at("cut.jpg"), p);
  const long jsize = static_cast<long>(zr::test::read_file(dir.at("cut.jpg")).size());
  // Two thirds of the file: the size query plus load through decode_jpeg report 2.
  zr::test::truncate_file(dir.at("cut.jpg"), jsize * 2 / 3);
  std::vector<unsigned char> rgb;
  {
    zr::test::CaptureStderr quiet;
    EXPECT_EQ(decode_jpeg(dir.at("cut.jpg"), rgb, &w, &h, &alpha), 2);
  }
  // At 40 bytes the size query itself returns 2.
  zr::test::truncate_file(dir.at("cut.jpg"), 40);
  {
    zr::test::CaptureStderr quiet;
    EXPECT_EQ(fh_jpeg_getsize(dir.at("cut.jpg").c_str(), &w, &h), 2);
  }
  // Repeated scans decode, up to a bound: each one is a pass over the picture.
  for (const int scans : {5, 200}) {
    SCOPED_TRACE(scans);
    zr::test::write_progressive_jpeg(dir.at("scans.jpg"), 16, 16, scans, true);
    zr::test::CaptureStderr quiet;
    EXPECT_EQ(decode_jpeg(dir.at("scans.jpg"), rgb, &w, &h, &alpha), scans < 100 ? 0 : 2);
  }
  EXPECT_EQ(zr::test::open_fd_count(), fds);
}

// The file says 20 x 10, the caller says 10 x 10, and both decoders must return 2; the 0xEE byte
// past 300 bytes must stay unwritten.
TEST(Decoders, RefuseToWriteMoreThanTheCallerSized) {
  zr::test::TempDir dir;
  const Planes p = zr::test::make_planes(20, 10, false);
  zr::test::write_planes_png(dir.at("p.png"), p, {});
  zr::test::write_jpeg(dir.at("p.jpg"), p);
  // A buffer for 10 x 10 while the file now says 20 x 10.
  std::vector<unsigned char> rgb(10 * 10 * 3 + 1, 0xEE);
  unsigned char* alpha = nullptr;
  EXPECT_EQ(fh_png_load(dir.at("p.png").c_str(), rgb.data(), &alpha, 10, 10), 2);
  EXPECT_EQ(fh_jpeg_load(dir.at("p.jpg").c_str(), rgb.data(), &alpha, 10, 10), 2);
  EXPECT_EQ(rgb.back(), 0xEE);
  // Nor a size past the limit, even when it is what the header says.
  zr::test::write_png_header_only(dir.at("huge.png"), 60000, 60000);
  EXPECT_EQ(fh_png_load(dir.at("huge.png").c_str(), rgb.data(), &alpha, 60000, 60000), 2);
  EXPECT_EQ(alpha, nullptr);
}

}  // namespace
