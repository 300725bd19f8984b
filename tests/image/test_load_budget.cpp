// Small files that claim big pictures: what a load takes at its worst moment
// stays within the load budget, or the file is refused.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/load_budget.h"
#include "facade/drawing.h"
#include "host/makers/png_write/png_write.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/peak_memory.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

void be32(bytes& out, uint32_t v) {
  out.insert(out.end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                         static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
}

// A progressive JPEG of `components` full-resolution components and `scans`
// interleaved DC scans, each of four zero bytes: tiny, however large it claims
// to be.
bytes progressive_jpeg(uint16_t width, uint16_t height, int components, int scans) {
  bytes out = {0xFF, 0xD8};
  auto segment = [&out](unsigned char marker, const bytes& body) {
    const std::size_t len = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<unsigned char>(len >> 8),
                           static_cast<unsigned char>(len)});
    out.insert(out.end(), body.begin(), body.end());
  };
  bytes dqt(65, 1);
  dqt[0] = 0;
  segment(0xDB, dqt);
  bytes sof = {8, static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
               static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
               static_cast<unsigned char>(components)};
  for (int c = 1; c <= components; ++c) sof.insert(sof.end(), {static_cast<unsigned char>(c), 0x11, 0});
  segment(0xC2, sof);
  bytes dht(18, 0);  // DC table 0: one 1-bit code for difference category 0
  dht[1] = 1;
  segment(0xC4, dht);
  bytes sos = {static_cast<unsigned char>(components)};
  for (int c = 1; c <= components; ++c) sos.insert(sos.end(), {static_cast<unsigned char>(c), 0});
  sos.insert(sos.end(), {0, 0, 0});
  for (int i = 0; i < scans; ++i) {
    segment(0xDA, sos);
    out.insert(out.end(), 4, 0x00);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// What one load may add at its peak in this build.
std::int64_t budget() {
  return static_cast<std::int64_t>(zr::kLoadBudgetBytes * zr::test::instrumented_memory_factor());
}

// Well below any budget: what refusing a file may cost.
constexpr std::int64_t kRefusalBytes = 4 << 20;

class LoadBudget : public testing::Test {
 protected:
  zr::test::TempDir dir;
  zr::test::GuardedFrame frame{64, 48};

  std::string file(const std::string& name, const bytes& data) {
    const std::string path = dir.at(name);
    EXPECT_TRUE(zr::test::write_file(path, data));
    return path;
  }

  static zr::test::peak_result load(const std::string& path) {
    return zr::test::load_peak("image", path);
  }
};

TEST_F(LoadBudget, PngTextChunksClaimingGigabytesAreNotRead) {
  // 41 bytes each; libpng would allocate the declared length before reading it.
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    for (const uint32_t length : {0x79000003u, 0x10000000u}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(length));
      const bytes data = zr::pngwrite::png_chunk_claim_bytes(4, 4, PNG_COLOR_TYPE_RGB, type, length);
      ASSERT_EQ(data.size(), 41u);
      const std::string path = file("claim.png", data);

      zr::test::CaptureStderr quiet;
      const zr::test::peak_result query = zr::test::load_peak("png-size", path);
      EXPECT_EQ(query.status, 1);  // the file ends inside the chunk
      EXPECT_LT(query.added_bytes, kRefusalBytes);

      const zr::test::peak_result loaded = load(path);
      EXPECT_EQ(loaded.status, 1);
      EXPECT_LT(loaded.added_bytes, kRefusalBytes);
    }
  }
}

TEST_F(LoadBudget, AncillaryChunksAreSkippedButTransparencyIsKept) {
  // A palette picture whose alpha comes from tRNS, with text before and after
  // the pixels: the text is stepped over and the alpha still arrives.
  const zr::test::Planes p = zr::test::make_planes(16, 8, true);
  const zr::test::Planes expect =
      zr::test::write_planes_png(dir.at("pal.png"), p, {PNG_COLOR_TYPE_PALETTE, 8, false, true});
  const std::string original = zr::test::read_file(dir.at("pal.png"));
  bytes data(original.begin(), original.end());
  ASSERT_GT(data.size(), 33u);
  bytes text = {'t', 'E', 'X', 't', 'k', 0, 'v'};
  bytes chunk;
  be32(chunk, static_cast<uint32_t>(text.size() - 4));
  chunk.insert(chunk.end(), text.begin(), text.end());
  be32(chunk, static_cast<uint32_t>(crc32(0, text.data(), static_cast<uInt>(text.size()))));
  data.insert(data.begin() + 33, chunk.begin(), chunk.end());  // right after the header
  const std::string path = file("text.png", data);

  bytes rgb(16 * 8 * 3);
  unsigned char* alpha = nullptr;
  ASSERT_EQ(fh_png_load(path.c_str(), rgb.data(), &alpha, 16, 8), 0);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(rgb, expect.rgb);
  EXPECT_EQ(bytes(alpha, alpha + 16 * 8), expect.alpha);
  std::free(alpha);
}

TEST_F(LoadBudget, ProgressiveJpegBeyondThePixelLimitIsRefusedBeforeDecoding) {
  // 8192 x 4096, three components, 100 and 101 DC scans: under 2 KB each.
  for (const int scans : {100, 101}) {
    SCOPED_TRACE(scans);
    const std::string path = file("big.jpg", progressive_jpeg(8192, 4096, 3, scans));
    zr::test::peak_result r;
    {
      zr::test::CaptureStderr err;
      r = load(path);
      EXPECT_NE(err.text().find(path + ": Out of memory.\n"), std::string::npos) << err.text();
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.added_bytes, kRefusalBytes);
  }
}

TEST_F(LoadBudget, PicturesAtTheLimitLoadWithinTheBudget) {
  struct picture {
    std::string name;
    bytes data;
  };
  // The largest progressive picture allowed, with as many scans as allowed,
  // and one scan too many.
  const std::string at_limit = file("limit.jpg", progressive_jpeg(2048, 2048, 3, 100));
  const std::string too_many = file("scans.jpg", progressive_jpeg(2048, 2048, 3, 101));
  // The 1920 x 1080 picture owners copy from a PC, opaque and with alpha, interlaced.
  const zr::test::Planes hd = zr::test::make_planes(1920, 1080, true);
  zr::test::write_planes_png(dir.at("hd.png"), hd, {PNG_COLOR_TYPE_RGB, 8});
  zr::test::write_planes_png(dir.at("hd_alpha.png"), hd, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true});

  for (const std::string& path : {at_limit, dir.at("hd.png"), dir.at("hd_alpha.png")}) {
    SCOPED_TRACE(path);
    zr::test::CaptureStderr quiet;
    const zr::test::peak_result r = load(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_LE(r.added_bytes, budget());
  }
  zr::test::CaptureStderr err;
  const zr::test::peak_result r = load(too_many);
  EXPECT_EQ(r.status, 1);
  EXPECT_LE(r.added_bytes, budget());
}

}  // namespace
