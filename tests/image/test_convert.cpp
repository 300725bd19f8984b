// Decoded R, G, B bytes to display pixels at every depth the display has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/convert.h"

namespace {

// Converts one pixel, checks the reported bytes per pixel, and returns the first sizeof(T) output
// bytes read in host byte order.
template <typename T>
T converted_pixel(unsigned char r, unsigned char g, unsigned char b, int bpp, int expect_cpp) {
  const unsigned char rgb[3] = {r, g, b};
  int cpp = 0;
  unsigned char* out = convertRGB2FB(rgb, 1, bpp, &cpp);
  EXPECT_EQ(cpp, expect_cpp);
  T v{};
  // memcpy reads the buffer as T without depending on its alignment.
  std::memcpy(&v, out, sizeof v);
  std::free(out);
  return v;
}

TEST(ConvertRGB2FB, PixelFormatsAtEveryDepth) {
  // At 8 bpp red takes the top three bits, green the next three and blue the low two: pure red
  // gives 0xE0, pure green 0x1C, pure blue 0x03.
  EXPECT_EQ((converted_pixel<uint8_t>(255, 255, 255, 8, 1)), 0xFF);
  EXPECT_EQ((converted_pixel<uint8_t>(255, 0, 0, 8, 1)), 0xE0);
  EXPECT_EQ((converted_pixel<uint8_t>(0, 255, 0, 8, 1)), 0x1C);
  EXPECT_EQ((converted_pixel<uint8_t>(0, 0, 255, 8, 1)), 0x03);
  // 15 bpp uses five bits per channel with the top bit clear, so full red is 0x7C00.
  EXPECT_EQ((converted_pixel<uint16_t>(255, 255, 255, 15, 2)), 0x7FFF);
  EXPECT_EQ((converted_pixel<uint16_t>(255, 0, 0, 15, 2)), 0x7C00);
  // 16 bpp is 5-6-5, so green's six bits make 0x07E0.
  EXPECT_EQ((converted_pixel<uint16_t>(255, 255, 255, 16, 2)), 0xFFFF);
  EXPECT_EQ((converted_pixel<uint16_t>(255, 0, 0, 16, 2)), 0xF800);
  EXPECT_EQ((converted_pixel<uint16_t>(0, 255, 0, 16, 2)), 0x07E0);
  // 24 bpp yields the same four-byte pixel as 32 bpp, with 0xFF above R, G and B.
  EXPECT_EQ((converted_pixel<uint32_t>(0x12, 0x34, 0x56, 24, 4)), 0xFF123456u);
  EXPECT_EQ((converted_pixel<uint32_t>(0x12, 0x34, 0x56, 32, 4)), 0xFF123456u);
  // In memory a 32-bit pixel reads B, G, R, 0xFF.
  const unsigned char rgb[6] = {0x12, 0x34, 0x56, 1, 2, 3};
  int cpp = 0;
  unsigned char* out = convertRGB2FB(rgb, 2, 32, &cpp);
  // Two pixels also check the four-byte stride between them.
  const unsigned char expect[8] = {0x56, 0x34, 0x12, 0xFF, 3, 2, 1, 0xFF};
  EXPECT_EQ(std::memcmp(out, expect, 8), 0);
  std::free(out);
}

// Any depth outside the handled ones, here 12, must end the process with status 1 and that
// message.
TEST(ConvertRGB2FBDeathTest, UnsupportedDepthEndsTheProcess) {
  const unsigned char rgb[3] = {1, 2, 3};
  int cpp = 0;
  EXPECT_EXIT(convertRGB2FB(rgb, 1, 12, &cpp), testing::ExitedWithCode(1),
              "Unsupported video mode! You've got: 12bpp");
}

}  // namespace
