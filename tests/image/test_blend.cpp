// The blend kernels against the formula, each one this processor runs, and
// the choice among them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/blend.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

uint32_t formula(uint32_t d, const unsigned char* rgb, unsigned a) {
  auto ch = [&](unsigned s, unsigned dd) { return (s * a + dd * (255 - a)) / 255; };
  return (d & 0xFF000000u) | (ch(rgb[0], (d >> 16) & 0xFF) << 16) |
         (ch(rgb[1], (d >> 8) & 0xFF) << 8) | ch(rgb[2], d & 0xFF);
}

// Every kernel built in that this processor runs, and blend_row and
// blend_row_xrgb through the choice.
std::vector<zr::BlendKernel> kernels_under_test() {
  const auto all = zr::blend_kernels();
  std::vector<zr::BlendKernel> k(all.begin(), all.end());
  k.push_back({"blend_row", zr::blend_row, zr::blend_row_xrgb});
  return k;
}

// R, G, B pixels as the display words load_image converts them to (bytes B,
// G, R, X), with byte X given: the kernels must not read it.
std::vector<unsigned char> to_xrgb(const std::vector<unsigned char>& rgb, unsigned char x) {
  std::vector<unsigned char> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    out[i * 4 + 0] = rgb[i * 3 + 2];
    out[i * 4 + 1] = rgb[i * 3 + 1];
    out[i * 4 + 2] = rgb[i * 3 + 0];
    out[i * 4 + 3] = x;
  }
  return out;
}

// A kernel's row for R, G, B sources (0) or display-word sources (1), both
// given the R, G, B picture.
void run_row(const zr::BlendKernel& k, int source, uint32_t* dst,
             const std::vector<unsigned char>& rgb, const unsigned char* alpha, int cols,
             unsigned char x = 0xFF) {
  if (source == 0) {
    k.row(dst, rgb.data(), alpha, cols);
  } else {
    // Exactly the bytes of the row: the sanitizers see any read past it.
    const std::vector<unsigned char> xrgb = to_xrgb(rgb, x);
    k.xrgb(dst, xrgb.data(), alpha, cols);
  }
}

const char* source_name(int source) { return source == 0 ? "rgb" : "xrgb"; }

// Every source byte, destination byte and alpha: 256 columns of sources over
// 256 rows of destinations, once per alpha, through each kernel.
TEST(Blend, MatchesTheFormulaForEveryTriple) {
  std::vector<unsigned char> src(256 * 3);
  for (unsigned s = 0; s < 256; ++s) {
    src[s * 3 + 0] = static_cast<unsigned char>(s);
    src[s * 3 + 1] = static_cast<unsigned char>(255 - s);
    src[s * 3 + 2] = static_cast<unsigned char>(s ^ 0xA5);
  }
  std::vector<uint32_t> base(256 * 256);
  for (unsigned d = 0; d < 256; ++d)
    for (unsigned s = 0; s < 256; ++s)
      base[d * 256 + s] = (d << 24) | ((255 - d) << 16) | ((d ^ 0x3C) << 8) | d;
  std::vector<uint32_t> dst(base.size());
  std::vector<unsigned char> alpha(256);
  const std::vector<unsigned char> xrgb = to_xrgb(src, 0x5A);
  for (const zr::BlendKernel& k : kernels_under_test()) {
    for (int source = 0; source < 2; ++source) {
      for (unsigned a = 0; a < 256; ++a) {
        std::fill(alpha.begin(), alpha.end(), static_cast<unsigned char>(a));
        dst = base;
        for (unsigned d = 0; d < 256; ++d) {
          if (source == 0)
            k.row(&dst[d * 256], src.data(), alpha.data(), 256);
          else
            k.xrgb(&dst[d * 256], xrgb.data(), alpha.data(), 256);
        }
        for (std::size_t i = 0; i < dst.size(); ++i) {
          const uint32_t want = formula(base[i], &src[(i % 256) * 3], a);
          if (dst[i] != want) {
            FAIL() << k.name << " " << source_name(source) << ": alpha " << a << " pixel " << i
                   << ": " << std::hex << dst[i] << " != " << want;
          }
        }
      }
    }
  }
}

// Mixed alpha within a row, every width up to 40 and every start column, so
// the vector loop, its run checks and the tails all meet.
TEST(Blend, MixedRowsOfAnyLengthAndStart) {
  std::mt19937 rng(7);
  const int n = 64;
  std::vector<unsigned char> src(n * 3), alpha(n);
  std::vector<uint32_t> dst(n), want(n);
  for (auto& v : src) v = static_cast<unsigned char>(rng());
  for (int i = 0; i < n; ++i) {
    const unsigned r = rng() % 4;
    alpha[i] = r == 0 ? 0 : r == 1 ? 255 : static_cast<unsigned char>(rng());
  }
  for (const zr::BlendKernel& k : kernels_under_test()) {
    for (int source = 0; source < 2; ++source) {
      for (int start = 0; start < 8; ++start) {
        for (int cols = 0; start + cols <= 48; ++cols) {
          for (int i = 0; i < n; ++i) dst[i] = rng();
          want = dst;
          for (int j = 0; j < cols; ++j)
            want[start + j] = formula(dst[start + j], &src[(start + j) * 3], alpha[start + j]);
          // Exactly the bytes of the row: the sanitizers see any read past it.
          std::vector<unsigned char> row_src(src.begin() + start * 3,
                                             src.begin() + (start + cols) * 3);
          std::vector<unsigned char> row_alpha(alpha.begin() + start, alpha.begin() + start + cols);
          run_row(k, source, dst.data() + start, row_src, row_alpha.data(), cols,
                  static_cast<unsigned char>(rng()));
          ASSERT_EQ(dst, want) << k.name << " " << source_name(source) << " start " << start
                               << " cols " << cols;
        }
      }
    }
  }
}

std::vector<std::string> kernel_names() {
  std::vector<std::string> names;
  for (const zr::BlendKernel& k : zr::blend_kernels()) names.emplace_back(k.name);
  return names;
}

// A build that compiled the vector kernel out would still pass the cases
// above, on the portable kernel alone.
TEST(BlendChoice, HoldsThePortableKernelAndThisProcessorsVectorKernel) {
  const std::vector<std::string> names = kernel_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "portable");
  EXPECT_EQ(zr::blend_kernels().front().row, zr::blend_row_portable);
  EXPECT_EQ(zr::blend_kernels().front().xrgb, zr::blend_row_xrgb_portable);
  for (const zr::BlendKernel& k : zr::blend_kernels()) {
    EXPECT_NE(k.row, nullptr) << k.name;
    EXPECT_NE(k.xrgb, nullptr) << k.name;
  }
#if defined(__x86_64__)
  EXPECT_EQ(names, (std::vector<std::string>{"portable", "sse2"}));
#elif defined(__arm__)
  // qemu-arm reports NEON, as most boards do.
  if ((getauxval(AT_HWCAP) & HWCAP_NEON) != 0)
    EXPECT_EQ(names, (std::vector<std::string>{"portable", "neon"}));
  else
    EXPECT_EQ(names, std::vector<std::string>{"portable"});
#endif
}

// CTest runs this once as is and once with ZIRUREZ_BLEND=portable.
TEST(BlendChoice, FastestUnlessThePortableOneIsAskedFor) {
  const char* forced = std::getenv("ZIRUREZ_BLEND");
  const bool portable = forced && std::strcmp(forced, "portable") == 0;
  const auto all = zr::blend_kernels();
  EXPECT_EQ(&zr::blend_kernel(), portable ? &all.front() : &all.back());
}

}  // namespace
