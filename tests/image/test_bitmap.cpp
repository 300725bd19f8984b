#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "facade/drawing.h"
#include "image/jpeg.h"
#include "tests/image/refusing_pixel_alloc.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::Planes;

// A record's fields, pointers included, as they stood at one moment.
using record_bytes = std::array<unsigned char, sizeof(bmap)>;
record_bytes bytes_of(const bmap& b) {
  record_bytes bytes;
  std::memcpy(bytes.data(), &b, sizeof b);
  return bytes;
}
bool same_record(const bmap& a, const record_bytes& b) { return bytes_of(a) == b; }

uint32_t frame_word(const unsigned char* rgb) {
  return 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// Where a loaded record keeps pixel (x, y) of its picture, as bitmap.h lays
// it out; -1 when it does not keep it.
long kept_at(const bmap& bm, int x, int y) {
  const int rx = x - bm.crop_x, ry = y - bm.crop_y;
  if (rx < 0 || ry < 0 || rx >= bm.width || ry >= bm.height) return -1;
  const bmap_row row = bm.rows ? bm.rows[ry] : bmap_row{uint32_t(ry) * uint32_t(bm.width), 0, bm.width};
  return rx >= row.x0 && rx < row.x1 ? long(row.at) + (rx - row.x0) : -1;
}

// A record loaded from `p` keeps every pixel that is not fully transparent,
// with its alpha and with what `same(kept, i)` checks of its colour, and no
// transparent edge: the bounds are tight.
template <class Same>
void expect_kept(const bmap& bm, const Planes& p, Same same) {
  ASSERT_NE(bm.alpha_data, nullptr);
  EXPECT_EQ(bm.picture_width, p.width);
  bool left = false, right = false, top = false, bottom = false;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = std::size_t(y) * p.width + x;
      const long k = kept_at(bm, x, y);
      if (p.alpha[i] != 0) {
        ASSERT_GE(k, 0) << x << "," << y;
        left |= x == bm.crop_x;
        right |= x == bm.crop_x + bm.width - 1;
        top |= y == bm.crop_y;
        bottom |= y == bm.crop_y + bm.height - 1;
      }
      if (k < 0) continue;
      ASSERT_EQ(bm.alpha_data[k], p.alpha[i]) << x << "," << y;
      ASSERT_TRUE(same(std::size_t(k), i)) << x << "," << y;
    }
  }
  EXPECT_TRUE(left && right && top && bottom);
}

class LoadImage : public testing::Test {
 protected:
  zr::test::TempDir dir;
  zr::test::GuardedFrame frame{64, 48};
  bmap bm{};
  void TearDown() override { unload_image(&bm); }
};

TEST_F(LoadImage, AlphaPictureStaysRgbAndJpegIsConvertedOnce) {
  // Fully transparent two columns in from the left and a row up from the foot.
  Planes p = zr::test::make_planes(20, 10, true);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      if (x < 2 || y == 9) p.alpha[std::size_t(y) * 20 + x] = 0;
  const Planes expect =
      zr::test::write_planes_png(dir.at("a.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  ASSERT_EQ(load_image(dir.at("a.png").c_str(), &bm, 3, 4, 0), 0);
  EXPECT_EQ(bm.fb_data, bm.rgb_data);
  expect_kept(bm, expect, [&](std::size_t k, std::size_t i) {
    return std::memcmp(bm.fb_data + k * 3, &expect.rgb[i * 3], 3) == 0;
  });
  EXPECT_EQ(bm.crop_x, 2);
  EXPECT_EQ(bm.crop_y, 0);
  EXPECT_EQ(bm.height, 9);
  EXPECT_EQ(bm.pos_x, 3 + 2);
  EXPECT_EQ(bm.pos_y, 4);
  EXPECT_EQ(bm.reserved, 0u);

  bmap jpg{};
  jpg.reserved = 77;
  zr::test::write_jpeg(dir.at("b.jpg"), zr::test::make_planes(16, 8, false));
  ASSERT_EQ(load_image(dir.at("b.jpg").c_str(), &jpg, 0, 0, 1), 0);
  EXPECT_EQ(jpg.rgb_data, nullptr);
  EXPECT_EQ(jpg.alpha_data, nullptr);
  EXPECT_EQ(jpg.reserved, 0u);
  // Same pixels as the decoder's, as frame words.
  std::vector<unsigned char> rgb(16 * 8 * 3);
  unsigned char* none = nullptr;
  ASSERT_EQ(fh_jpeg_load(dir.at("b.jpg").c_str(), rgb.data(), &none, 16, 8), 0);
  for (int i = 0; i < 16 * 8; ++i) {
    uint32_t got;
    std::memcpy(&got, jpg.fb_data + 4 * i, 4);
    ASSERT_EQ(got, frame_word(&rgb[3 * i])) << i;
  }
  unload_image(&jpg);
}

// The menu's icons are PNGs with transparency loaded converted (preloadinit):
// the alpha plane stays with the display words until the record is unloaded.
TEST_F(LoadImage, ConvertedAlphaPictureKeepsItsAlphaPlane) {
  const Planes expect = zr::test::write_planes_png(
      dir.at("a.png"), zr::test::make_planes(20, 10, true), {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  ASSERT_EQ(load_image(dir.at("a.png").c_str(), &bm, 0, 0, 1), 0);
  EXPECT_EQ(bm.rgb_data, nullptr);
  ASSERT_NE(bm.fb_data, nullptr);
  expect_kept(bm, expect, [&](std::size_t k, std::size_t i) {
    uint32_t got;
    std::memcpy(&got, bm.fb_data + 4 * k, 4);
    return got == frame_word(&expect.rgb[3 * i]);
  });
}

// A picture for a full-screen copy keeps every pixel and no alpha plane:
// the copy is opaque, so its transparent pixels show as well.
TEST_F(LoadImage, FullScreenPictureIsKeptWholeWithoutAlpha) {
  Planes p = zr::test::make_planes(12, 8, true);
  std::fill(p.alpha.begin(), p.alpha.begin() + 24, 0);  // two clear rows on top
  const Planes expect = zr::test::write_planes_png(dir.at("a.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  ASSERT_EQ(load_fullscreen_image(dir.at("a.png").c_str(), &bm), 0);
  EXPECT_EQ(bm.alpha_data, nullptr);
  EXPECT_EQ(bm.rows, nullptr);
  EXPECT_EQ(bm.width, 12);
  EXPECT_EQ(bm.height, 8);
  EXPECT_EQ(bm.crop_y, 0);
  for (int i = 0; i < 12 * 8; ++i) {
    uint32_t got;
    std::memcpy(&got, bm.fb_data + 4 * i, 4);
    ASSERT_EQ(got, frame_word(&expect.rgb[3 * i])) << i;
  }
}

// Nothing to show: an empty record, but a loaded one (a second load leaves
// it), that still knows how wide its picture is.
TEST_F(LoadImage, WhollyTransparentPictureKeepsNothingButIsLoaded) {
  Planes p = zr::test::make_planes(30, 6, true);
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  zr::test::write_planes_png(dir.at("clear.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  zr::test::write_planes_png(dir.at("other.png"), zr::test::make_planes(4, 4, false), {});
  for (unsigned char convert : {0, 1}) {
    SCOPED_TRACE(int(convert));
    ASSERT_EQ(load_image(dir.at("clear.png").c_str(), &bm, 7, 9, convert), 0);
    EXPECT_NE(bm.fb_data, nullptr);
    EXPECT_EQ(bm.width * bm.height, 0);
    EXPECT_EQ(bm.picture_width, 30);
    EXPECT_EQ(covered_area(&bm), zr::rect{});
    EXPECT_EQ(load_image(dir.at("other.png").c_str(), &bm, 0, 0, convert), 0);
    EXPECT_EQ(bm.picture_width, 30);
    unload_image(&bm);
  }
}

TEST_F(LoadImage, LoadedRecordKeepsPictureAndPosition) {
  zr::test::write_planes_png(dir.at("a.png"), zr::test::make_planes(8, 8, false), {});
  zr::test::write_planes_png(dir.at("b.png"), zr::test::make_planes(4, 4, false), {});
  ASSERT_EQ(load_image(dir.at("a.png").c_str(), &bm, 1, 2, 1), 0);
  const record_bytes first = bytes_of(bm);
  EXPECT_EQ(load_image(dir.at("b.png").c_str(), &bm, 9, 9, 0), 0);
  EXPECT_TRUE(same_record(bm, first));
  EXPECT_EQ(load_image(dir.at("missing.png").c_str(), &bm, 9, 9, 0), 0);
  EXPECT_TRUE(same_record(bm, first));
}

TEST_F(LoadImage, UnloadEmptiesAndIsHarmlessTwice) {
  unload_image(&bm);
  EXPECT_EQ(bm.fb_data, nullptr);
  zr::test::write_planes_png(dir.at("a.png"), zr::test::make_planes(8, 6, true),
                             {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  ASSERT_EQ(load_image(dir.at("a.png").c_str(), &bm, 5, 7, 0), 0);
  unload_image(&bm);
  unload_image(&bm);
  EXPECT_EQ(bm.fb_data, nullptr);
  EXPECT_EQ(bm.rgb_data, nullptr);
  EXPECT_EQ(bm.alpha_data, nullptr);
  EXPECT_EQ(bm.width, 0);
  EXPECT_EQ(bm.height, 6);
  EXPECT_EQ(bm.pos_x, 5);
  // A new picture can be taken after unloading.
  EXPECT_EQ(load_image(dir.at("a.png").c_str(), &bm, 0, 0, 1), 0);
  EXPECT_EQ(bm.width, 8);
}

struct Failure {
  const char* what;
  int rc;
  const char* first_line;  // after "<path>: "
};

// Every failure prints its line and the loader's, returns its code, and leaves
// the record as it was (ASan's leak check covers the buffers).
TEST_F(LoadImage, FailuresAreReportedAndLeaveTheRecordAlone) {
  const Planes p = zr::test::make_planes(32, 32, true);
  zr::test::write_planes_png(dir.at("cut.png"), p, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true});
  zr::test::truncate_file(dir.at("cut.png"), 300);
  zr::test::write_png_header_only(dir.at("huge.png"), 60000, 60000);
  zr::test::write_png_header_only(dir.at("wrap.png"), 65536, 65536);  // * 4 wraps 32 bits
  // Refused on its header: decoding would first clear coefficients for all of it.
  zr::test::write_progressive_jpeg(dir.at("huge.jpg"), 9000, 9000, 1, false);
  ASSERT_TRUE(zr::test::write_file(dir.at("text.png"), std::string("not a picture at all")));
  const Failure cases[] = {
      {"missing.png", 1, "Unable to access file or file format unknown."},
      {"text.png", 1, "Unable to access file or file format unknown."},
      {"cut.png", -1, "Image data is corrupt?"},
      {"huge.png", -1, "Out of memory."},
      {"wrap.png", -1, "Out of memory."},
      {"huge.jpg", -1, "Out of memory."},
  };
  bm.height = 5;
  bm.pos_x = 6;
  bm.reserved = 9;
  for (const Failure& f : cases) {
    SCOPED_TRACE(f.what);
    const std::string path = dir.at(f.what);
    const record_bytes before = bytes_of(bm);
    zr::test::CaptureStderr err;
    const int rc = load_image(path.c_str(), &bm, 1, 1, 1);
    std::string text = err.text();
    // libpng's own message may come first.
    const std::string tail = path + ": " + f.first_line + "\nload_image [" + path + "] failed\n";
    EXPECT_EQ(rc, f.rc);
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_TRUE(same_record(bm, before));
  }
}

TEST_F(LoadImage, ConversionBufferRefusedLeavesRecordUnloaded) {
  zr::test::write_planes_png(dir.at("a.png"), zr::test::make_planes(8, 8, true),
                             {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  const record_bytes before = bytes_of(bm);
  zr::test::refuse_pixel_buffers = true;
  int rc;
  std::string text;
  {
    zr::test::CaptureStderr err;
    rc = load_image(dir.at("a.png").c_str(), &bm, 0, 0, 1);
    text = err.text();
  }
  zr::test::refuse_pixel_buffers = false;
  EXPECT_EQ(rc, -1);
  EXPECT_NE(text.find("Out of memory."), std::string::npos);
  EXPECT_NE(text.find("load_image [" + dir.at("a.png") + "] failed\n"), std::string::npos);
  EXPECT_TRUE(same_record(bm, before));
  // Nothing half-done is left in the way of the next attempt.
  EXPECT_EQ(load_image(dir.at("a.png").c_str(), &bm, 0, 0, 1), 0);
  EXPECT_NE(bm.fb_data, nullptr);
  EXPECT_EQ(bm.rgb_data, nullptr);
}

}  // namespace
