// The frame wrappers over the DRM device double linked into this program.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>

#include "display/drm_display.h"
#include "drm_double.h"
#include "image/processdisp.h"
#include "tests/image/picture_files.h"
#include "tests/support/test_support.h"

namespace {

namespace dd = zr::drmdouble;

class FrameWrappers : public testing::Test {
 protected:
  zr::test::StagedRoot root;
  void SetUp() override {
    dd::reset();
    dd::configure(dd::single_output());
  }
  void TearDown() override {
    deinitfb();
    dd::clear_failures();
    EXPECT_EQ(dd::open_nodes(), 0);
  }
};

TEST_F(FrameWrappers, BringUpOnceReleaseAndClear) {
  EXPECT_EQ(getframe(), &g_fb);
  ASSERT_EQ(initfb(), 0);
  EXPECT_EQ(g_fb.width, 1280);
  ASSERT_NE(g_fb.buffer, nullptr);
  const drm_dev* first = pdev;
  // Already up: no second device over the first.
  EXPECT_EQ(initfb(), 0);
  EXPECT_EQ(pdev, first);
  EXPECT_EQ(dd::open_nodes(), 1);

  {
    zr::test::CaptureStdout out;
    deinitfb();
    EXPECT_NE(out.text().find("release fb"), std::string::npos);
  }
  EXPECT_EQ(dd::open_nodes(), 0);
  const fb_info zero{};
  EXPECT_EQ(std::memcmp(&g_fb, &zero, sizeof zero), 0);
  // And up again, as after a game has ended.
  ASSERT_EQ(initfb(), 0);
  EXPECT_NE(g_fb.buffer, nullptr);
}

TEST_F(FrameWrappers, FailedBringUpIsReported) {
  dd::fail(dd::Req::Open);
  zr::test::CaptureStdout out;
  zr::test::CaptureStderr quiet;
  EXPECT_EQ(initfb(), -1);
  EXPECT_NE(out.text().find("fb_init failed.\n"), std::string::npos);
  EXPECT_EQ(g_fb.buffer, nullptr);
}

// A picture loaded converted after the frame is up, drawn full screen, is
// what the plane shows.
TEST_F(FrameWrappers, ConvertedPictureReachesThePlane) {
  ASSERT_EQ(initfb(), 0);
  EXPECT_EQ(g_fb.pixel_bytes, 3);
  const zr::test::Planes pic = zr::test::write_png(
      root.at("/p.png"), zr::test::make_planes(1280, 720, false), {PNG_COLOR_TYPE_RGB, 8});
  bmap bm{};
  ASSERT_EQ(load_image(root.at("/p.png").c_str(), &bm, 0, 0, 1), 0);
  EXPECT_EQ(g_fb.pixel_bytes, 4);
  drawfullscreen(&bm);
  displayframe();
  const auto frame = dd::shown_frame();
  ASSERT_TRUE(frame);
  for (uint32_t i = 0; i < 1280 * 720; i += 997) {
    const unsigned char* c = &pic.rgb[i * 3];
    ASSERT_EQ(frame->pixel(i % 1280, i / 1280),
              (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]);
  }
  unload_image(&bm);
}

}  // namespace
