// The frame wrappers over the DRM device double linked into this program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/drm_display.h"
#include "drm_double.h"
#include "facade/drawing.h"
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

}  // namespace
