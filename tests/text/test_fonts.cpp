// Fonts and alpha surfaces: every result code from a real file, the cell size
// rules, gray expansion, and the built-in font against its source.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>

#include "core/sys_path.h"
#include "host/fontgen/psf.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"
#include "text/font_builtin.h"
#include "text/graphics.h"
#include "text/resources.h"

namespace {

using zr::test::CaptureStderr;
using zr::test::CaptureStdout;
using zr::test::TempDir;

constexpr char kFontPath[] = "/usr/share/zirurez/res/font/18x32.png";

std::vector<uint8_t> ramp(int w, int h) {
  std::vector<uint8_t> v(size_t(w) * h);
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + i / 13);
  return v;
}

struct Loaded {
  int result;
  gr_surface* surface = nullptr;
  std::string out, err;
  ~Loaded() { res_free_surface(surface); }
};

std::unique_ptr<Loaded> load(const std::string& path) {
  auto l = std::make_unique<Loaded>();
  CaptureStdout out;
  CaptureStderr err;
  l->result = res_create_alpha_surface(path.c_str(), &l->surface);
  l->out = out.text();
  l->err = err.text();
  return l;
}

TEST(AlphaSurface, GrayPngBecomesCoverageBytes) {
  TempDir dir;
  auto px = ramp(37, 5);
  ASSERT_TRUE(zr::test::write_gray8(dir.at("g.png"), 37, 5, px));
  auto l = load(dir.at("g.png"));
  ASSERT_EQ(l->result, 0);
  ASSERT_NE(l->surface, nullptr);
  EXPECT_EQ(l->surface->width, 37);
  EXPECT_EQ(l->surface->height, 5);
  EXPECT_EQ(l->surface->row_bytes, 37);
  EXPECT_EQ(l->surface->pixel_bytes, 1);
  EXPECT_EQ(std::vector<uint8_t>(l->surface->data, l->surface->data + px.size()), px);
  EXPECT_EQ(l->err, "");
}

TEST(AlphaSurface, LowDepthGrayIsExpandedAndInterlaceIsUndone) {
  TempDir dir;
  std::vector<uint16_t> four(19 * 6);
  for (size_t i = 0; i < four.size(); ++i) four[i] = uint16_t(i % 16);
  ASSERT_TRUE(zr::test::write_png(dir.at("g4.png"), 19, 6, 4, PNG_COLOR_TYPE_GRAY, four));
  auto l = load(dir.at("g4.png"));
  ASSERT_EQ(l->result, 0);
  for (size_t i = 0; i < four.size(); ++i) ASSERT_EQ(l->surface->data[i], four[i] * 17) << i;

  std::vector<uint16_t> one(9 * 3);
  for (size_t i = 0; i < one.size(); ++i) one[i] = uint16_t(i % 3 == 0);
  ASSERT_TRUE(zr::test::write_png(dir.at("g1.png"), 9, 3, 1, PNG_COLOR_TYPE_GRAY, one));
  auto b = load(dir.at("g1.png"));
  ASSERT_EQ(b->result, 0);
  for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(b->surface->data[i], one[i] * 255) << i;

  // Read row by row without undoing the interlace, the passes would come out
  // as a scrambled picture reported as success.
  auto px = ramp(23, 11);
  ASSERT_TRUE(zr::test::write_gray8(dir.at("i.png"), 23, 11, px, true));
  auto i = load(dir.at("i.png"));
  ASSERT_EQ(i->result, 0);
  EXPECT_EQ(std::vector<uint8_t>(i->surface->data, i->surface->data + px.size()), px);
}

TEST(AlphaSurface, EachFailureHasItsCode) {
  TempDir dir;
  auto code = [&](const std::string& name) {
    auto l = load(dir.at(name));
    EXPECT_EQ(l->surface, nullptr) << name;
    return l->result;
  };
  EXPECT_EQ(code("missing.png"), RES_CANNOT_OPEN);

  ASSERT_TRUE(zr::test::write_file(dir.at("short.png"), std::string("\x89PNG\r\n", 6)));
  EXPECT_EQ(code("short.png"), RES_SHORT_FILE);
  ASSERT_TRUE(zr::test::write_file(dir.at("empty.png"), std::string()));
  EXPECT_EQ(code("empty.png"), RES_SHORT_FILE);

  const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
  ASSERT_TRUE(zr::test::write_file(dir.at("photo.png"), jpeg));
  EXPECT_EQ(code("photo.png"), RES_NOT_PNG);

  // A broken header checksum, and a file cut off inside the pixel data.
  auto px = ramp(64, 64);
  ASSERT_TRUE(zr::test::write_gray8(dir.at("good.png"), 64, 64, px));
  std::string good = zr::test::read_file(dir.at("good.png"));
  std::string bad_crc = good;
  bad_crc[29] ^= 0x01;  // last byte of the IHDR checksum
  ASSERT_TRUE(zr::test::write_file(dir.at("crc.png"), bad_crc));
  EXPECT_EQ(code("crc.png"), RES_PNG_ERROR);
  ASSERT_TRUE(zr::test::write_file(dir.at("cut.png"), good.substr(0, good.size() - 40)));
  EXPECT_EQ(code("cut.png"), RES_PNG_ERROR);
}

TEST(AlphaSurface, UnsupportedKindsAreRefusedAndOnlySomeSaySo) {
  TempDir dir;
  std::vector<uint16_t> rgb(4 * 2 * 3, 100);
  ASSERT_TRUE(zr::test::write_png(dir.at("rgb.png"), 4, 2, 8, PNG_COLOR_TYPE_RGB, rgb));
  auto l = load(dir.at("rgb.png"));
  EXPECT_EQ(l->result, RES_UNSUPPORTED);
  EXPECT_EQ(l->err, "");

  std::vector<uint16_t> idx(4 * 2, 1);
  ASSERT_TRUE(zr::test::write_png(dir.at("pal.png"), 4, 2, 8, PNG_COLOR_TYPE_PALETTE, idx, false,
                                  {0, 0, 0, 255, 255, 255}));
  auto p = load(dir.at("pal.png"));
  EXPECT_EQ(p->result, RES_UNSUPPORTED);
  EXPECT_EQ(p->err, "");

  std::vector<uint16_t> deep(4 * 2, 40000);
  ASSERT_TRUE(zr::test::write_png(dir.at("g16.png"), 4, 2, 16, PNG_COLOR_TYPE_GRAY, deep));
  auto d = load(dir.at("g16.png"));
  EXPECT_EQ(d->result, RES_UNSUPPORTED);
  EXPECT_EQ(d->err, "gr doesn't support PNG depth 16 channels 1 color_type 0\n");

  std::vector<uint16_t> ga(4 * 2 * 2, 200);
  ASSERT_TRUE(zr::test::write_png(dir.at("ga.png"), 4, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, ga));
  auto a = load(dir.at("ga.png"));
  EXPECT_EQ(a->result, RES_UNSUPPORTED);
  EXPECT_EQ(a->err, "gr doesn't support PNG depth 8 channels 2 color_type 4\n");
}

// The picture size comes from the file; on the 32-bit board width x height
// must not wrap before it is allocated.
TEST(AlphaSurface, SizesThatOverflowAreRefusedBeforeAllocating) {
  TempDir dir;
  ASSERT_TRUE(zr::test::write_file(dir.at("huge.png"), zr::test::png_header_only(1000000, 1000000, 8, 0)));
  EXPECT_EQ(load(dir.at("huge.png"))->result, RES_NO_MEMORY);
  ASSERT_TRUE(zr::test::write_file(dir.at("wide.png"), zr::test::png_header_only(65537, 65537, 8, 0)));
  EXPECT_EQ(load(dir.at("wide.png"))->result, RES_NO_MEMORY);
}

class FontFile : public ::testing::Test {
 protected:
  // Runs gr_init on a small frame; returns what it printed.
  std::string init() {
    CaptureStdout out;
    gr_init(64, 40, 64 * 4, 32, frame.data());
    return out.text();
  }
  void TearDown() override { gr_exit(); }
  zr::test::StagedRoot root;
  std::vector<uint32_t> frame = std::vector<uint32_t>(64 * 40, 0xFF000000);
};

TEST_F(FontFile, MissingFileFallsBackToTheBuiltInFont) {
  EXPECT_EQ(init(), "gr_init_font -1\nfailed to read font: res=-1\n");
  const gr_font_info* f = gr_sys_font();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->char_width, 10);
  EXPECT_EQ(f->char_height, 18);
  EXPECT_EQ(f->texture->width, 960);
  EXPECT_EQ(f->texture->height, 18);
  EXPECT_EQ(f->texture->row_bytes, 960);
}

TEST_F(FontFile, CellSizeIsTheStripDividedAndRemaindersAreDropped) {
  for (auto [w, h] : {std::pair{1728, 64}, std::pair{1730, 65}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(zr::test::write_gray8(zr::sys_path(kFontPath), w, h, ramp(w, h)));
    EXPECT_EQ(init(), "gr_init_font 0\n");
    const gr_font_info* f = gr_sys_font();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->char_width, 18);
    EXPECT_EQ(f->char_height, 32);
    EXPECT_EQ(f->texture->height, h);
  }
}

TEST_F(FontFile, FourBitGrayFontIsExpanded) {
  std::vector<uint16_t> px(1728 * 64);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((i / 3) % 16);
  ASSERT_TRUE(zr::test::write_png(zr::sys_path(kFontPath), 1728, 64, 4, PNG_COLOR_TYPE_GRAY, px));
  EXPECT_EQ(init(), "gr_init_font 0\n");
  const gr_surface* t = gr_sys_font()->texture;
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(t->data[i], px[i] * 17) << i;
}

TEST_F(FontFile, RefusedFilesLeaveTheBuiltInFontWithTheirCode) {
  std::vector<uint16_t> rgb(1728 * 64 * 3, 255);
  ASSERT_TRUE(zr::test::write_png(zr::sys_path(kFontPath), 1728, 64, 8, PNG_COLOR_TYPE_RGB, rgb));
  EXPECT_EQ(init(), "gr_init_font -7\nfailed to read font: res=-7\n");
  EXPECT_EQ(gr_sys_font()->char_width, 10);

  ASSERT_TRUE(zr::test::write_file(zr::sys_path(kFontPath), std::string("abc")));
  EXPECT_EQ(init(), "gr_init_font -2\nfailed to read font: res=-2\n");
  ASSERT_TRUE(zr::test::write_file(zr::sys_path(kFontPath), std::string("\xFF\xD8\xFF\xE0 not a png")));
  EXPECT_EQ(init(), "gr_init_font -3\nfailed to read font: res=-3\n");
  EXPECT_EQ(gr_sys_font()->char_height, 18);
}

// A picture too small for 96 cells would give cells of width 0, and all text
// would silently disappear.
TEST_F(FontFile, StripsWithEmptyCellsAreRefused) {
  ASSERT_TRUE(zr::test::write_gray8(zr::sys_path(kFontPath), 95, 64, ramp(95, 64)));
  EXPECT_EQ(init(), "gr_init_font -7\nfailed to read font: res=-7\n");
  EXPECT_EQ(gr_sys_font()->char_width, 10);
  ASSERT_TRUE(zr::test::write_gray8(zr::sys_path(kFontPath), 1728, 1, ramp(1728, 1)));
  EXPECT_EQ(init(), "gr_init_font -7\nfailed to read font: res=-7\n");
  ASSERT_TRUE(zr::test::write_gray8(zr::sys_path(kFontPath), 96, 2, ramp(96, 2)));
  EXPECT_EQ(init(), "gr_init_font 0\n");
  EXPECT_EQ(gr_sys_font()->char_width, 1);
  EXPECT_EQ(gr_sys_font()->char_height, 1);
}

TEST(BuiltInFont, RunsDecodeToExactlyTheStrip) {
  EXPECT_EQ(font.width, 960u);
  EXPECT_EQ(font.height, 18u);
  EXPECT_EQ(font.char_width, 10u);
  EXPECT_EQ(font.char_height, 18u);
  size_t runs = 0;
  for (const unsigned char* p = font.runs; *p; ++p, ++runs) ASSERT_NE(*p & 0x7F, 0) << "empty run at " << runs;
  EXPECT_LT(runs, 17280u / 4);  // the coding has to pay for itself

  std::vector<unsigned char> strip(17280 + 64, 0x55);
  EXPECT_EQ(gr_unpack_runs(font.runs, strip.data(), 17280), 17280u);
  for (size_t i = 0; i < 17280; ++i) ASSERT_TRUE(strip[i] == 0 || strip[i] == 255) << i;
  for (size_t i = 17280; i < strip.size(); ++i) ASSERT_EQ(strip[i], 0x55);  // nothing past the end
}

TEST(BuiltInFont, UnpackNeverWritesPastItsCapacity) {
  const unsigned char runs[] = {0xFF, 0x7F, 0x85, 0};
  std::vector<unsigned char> out(20, 7);
  EXPECT_EQ(gr_unpack_runs(runs, out.data(), 10), 127u + 127u + 5u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 255);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(out[i], 7);
}

TEST(BuiltInFont, GlyphsAreThoseOfTheSourceFont) {
  std::string err;
  auto psf = zr::fontgen::read_psf(ZR_CONSOLEFONTS "/Lat15-Terminus18x10.psf.gz", err);
  ASSERT_TRUE(psf) << err;
  std::vector<unsigned char> strip(17280);
  gr_unpack_runs(font.runs, strip.data(), strip.size());
  int inked = 0;
  for (int c = 0x20; c <= 0x7E; ++c) {
    auto cell = zr::fontgen::render_cell(*psf, uint32_t(c), 10, 18);
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 10; ++x) {
        unsigned char got = strip[size_t(y) * 960 + size_t(c - 0x20) * 10 + x];
        ASSERT_EQ(got, cell[size_t(y) * 10 + x]) << "code " << c << " at " << x << "," << y;
        inked += got != 0;
      }
    }
  }
  EXPECT_GT(inked, 95 * 10);  // the cells are not blank
}

// The 18 x 32 font the generator makes for a staged root is a valid font with
// a bold row that differs from the regular one.
TEST(GeneratedPngFont, LoadsAsEighteenByThirtyTwoWithBold) {
  TempDir dir;
  std::string png = dir.at("18x32.png");
  pid_t pid = zr::test::spawn_program(ZR_TEST_BINARY_DIR "/host/fontgen/zr_fontgen",
                                      {"png", ZR_CONSOLEFONTS "/Lat15-Terminus32x16.psf.gz",
                                       ZR_CONSOLEFONTS "/Lat15-TerminusBold32x16.psf.gz", png},
                                      {});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  gr_font_info* f = nullptr;
  {
    CaptureStdout out;
    ASSERT_EQ(gr_init_font(png.c_str(), &f), 0);
    EXPECT_EQ(out.text(), "gr_init_font 0\n");
  }
  EXPECT_EQ(f->texture->width, 1728);
  EXPECT_EQ(f->texture->height, 64);
  EXPECT_EQ(f->char_width, 18);
  EXPECT_EQ(f->char_height, 32);
  const unsigned char* a = f->texture->data + ('A' - 0x20) * 18;
  int regular = 0, bold = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 18; ++x) {
      regular += a[y * 1728 + x] != 0;
      bold += a[(y + 32) * 1728 + x] != 0;
    }
    EXPECT_EQ(a[y * 1728], 0);  // one blank column each side of the 16-pixel glyph
    EXPECT_EQ(a[y * 1728 + 17], 0);
  }
  EXPECT_GT(regular, 0);
  EXPECT_GT(bold, regular);
  res_free_surface(f->texture);
  std::free(f);
}

}  // namespace
