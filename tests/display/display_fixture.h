// Common ground for the display tests: a staged root, no outside
// preferences, a freshly configured device double, and a check that nothing
// of the device is left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "display/drm_display.h"
#include "display/fb_display.h"
#include "drm_double.h"
#include "tests/support/test_support.h"

namespace zr::test {

namespace dd = zr::drmdouble;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dd::reset();
    dd::configure(dd::single_output());
    fds_before_ = open_fd_count();
  }
  void TearDown() override {
    drm_deinit();
    expect_nothing_left();
  }

  void expect_nothing_left() {
    EXPECT_EQ(pdev, nullptr);
    EXPECT_EQ(dd::open_nodes(), 0);
    EXPECT_EQ(dd::live_handles(), 0);
    EXPECT_EQ(dd::live_fbs(), 0);
    EXPECT_EQ(dd::live_mappings(), 0);
    EXPECT_EQ(open_fd_count(), fds_before_);
  }

  // The connector and mode files live under the staged root.
  std::string cfg(const char* rel) const { return root_.at(rel); }

  StagedRoot root_;
  EnvVar cfg_path_{"DRM_CONNECTOR_CFG_PATH", std::nullopt};
  EnvVar fb_mode_{"ZIRUREZ_DRM_FB_MODE", std::nullopt};
  EnvVar framebuffer_{"FRAMEBUFFER", std::nullopt};
  int fds_before_ = 0;
};

}  // namespace zr::test
