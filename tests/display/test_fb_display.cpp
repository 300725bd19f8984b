// A frame record over the DRM double, and the fbdev helpers.
#include <fcntl.h>
#include <unistd.h>

#include "display_fixture.h"
#include "facade/drawing.h"

namespace zr::test {
namespace {

// fb_init and fb_release on a record of the test's own: they take whichever
// record they are given, the default screen's among them.
class FrameRecord : public DisplayTest {
 protected:
  fb_info fb_{};
};

TEST_F(FrameRecord, TakesTheModeSizeNotTheRequestedOne) {
  ASSERT_EQ(fb_init(&fb_), 0);
  EXPECT_EQ(fb_.width, 1280);
  EXPECT_EQ(fb_.height, 720);
  EXPECT_EQ(fb_.var.xres, 1280u);
  EXPECT_EQ(fb_.var.yres, 720u);
  EXPECT_EQ(fb_.fix.line_length, 5120u);
  EXPECT_EQ(fb_.var.bits_per_pixel, 32u);
  EXPECT_EQ(fb_.stride, 1280);
  EXPECT_EQ(fb_.pixel_bytes, 3);
  EXPECT_EQ(fb_.fd, 0);
  EXPECT_EQ(fb_.displayed, 0);
  ASSERT_NE(fb_.buffer, nullptr);
  EXPECT_EQ(fb_.buffer, getdrmdispbuff());

  // The buffer is on the primary plane, scaled to the whole mode.
  auto calls = dd::setplane_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].plane_id, 51u);
  EXPECT_EQ(calls[0].fb_id, pdev->fb_bo[0]->fb_id);
  EXPECT_EQ(dd::plane_fb(51), pdev->fb_bo[0]->fb_id);
}

TEST_F(FrameRecord, WhatIsDrawnIsOnScreenAndFlushChangesNothing) {
  ASSERT_EQ(fb_init(&fb_), 0);
  // Each pixel holds x from bit 8 upward and the low byte of y, with the top byte set, so any
  // misplaced row or column shows up as a different value.
  for (int y = 0; y < fb_.height; ++y)
    for (int x = 0; x < fb_.width; ++x) fb_.buffer[y * fb_.width + x] = 0xff000000u | uint32_t(x) << 8 | uint32_t(y & 0xff);
  auto before = dd::shown_frame();
  ASSERT_TRUE(before);
  // Traced: 1000 << 8 is 0x3E800 and 300 & 0xff is 44 (0x2C), giving 0x3E82C; the mask drops the
  // top byte, which the shown frame does not carry.
  EXPECT_EQ(before->pixel(1000, 300), (1000u << 8 | (300u & 0xff)) & 0xffffffu);
  const auto calls = dd::setplane_calls().size();
  // Flushing five times must neither alter the shown bytes nor add plane calls; the single CRTC
  // set is the one made by fb_init.
  for (int i = 0; i < 5; ++i) fb_flush(&fb_);
  auto after = dd::shown_frame();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->bytes, before->bytes);
  EXPECT_EQ(dd::setplane_calls().size(), calls);
  EXPECT_EQ(dd::setcrtc_calls().size(), 1u);
}

TEST_F(FrameRecord, FailedBringUpLeavesTheRecordAlone) {
  // A value set before the failing init, so the test can show that a failed bring-up writes
  // nothing into the record.
  fb_.width = 7;
  dd::fail(dd::Req::GetResources);
  CaptureStderr err;
  EXPECT_EQ(fb_init(&fb_), -1);
  // Both lines are expected: the failing resources request first, then the setup failure that
  // makes fb_init return -1.
  EXPECT_EQ(err.text(), "drm get resource failed: Invalid argument\ndrm setup failed\n");
  EXPECT_EQ(fb_.width, 7);
  EXPECT_EQ(fb_.buffer, nullptr);
}

TEST_F(FrameRecord, ReleaseDropsTheBufferAndKeepsTheRest) {
  ASSERT_EQ(fb_init(&fb_), 0);
  CaptureStdout out;
  fb_release(&fb_);
  char expected[64];
  // The printed address is the record's pointer cut to unsigned and formatted with %x, so the
  // expected text is built the same way.
  std::snprintf(expected, sizeof expected, "release fb %x \n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&fb_)));
  EXPECT_EQ(out.text(), expected);
  EXPECT_EQ(fb_.buffer, nullptr);
  EXPECT_EQ(fb_.width, 1280);
  // Releasing a record also tears down the device, leaving pdev null; the next test shows a null
  // record does not.
  EXPECT_EQ(pdev, nullptr);
}

TEST_F(FrameRecord, ReleaseOfNoRecordOnlyPrints) {
  ASSERT_EQ(fb_init(&fb_), 0);
  CaptureStdout out;
  fb_release(nullptr);
  EXPECT_EQ(out.text(), "release fb 0 \n");
  EXPECT_NE(pdev, nullptr);
}

TEST_F(FrameRecord, TwoHundredCyclesLeaveNothingBehind) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(fb_init(&fb_), 0) << "cycle " << i;
    // Writing the last pixel of width * height shows the whole frame is mapped on every cycle.
    fb_.buffer[fb_.width * fb_.height - 1] = 0xffffffffu;  // the whole frame is writable
    CaptureStdout quiet;
    fb_release(&fb_);
    // Resetting the record makes each cycle start from a zeroed record, as a fresh caller's would.
    fb_ = fb_info{};
  }
  expect_nothing_left();
  // Each bring-up sets the CRTC once, so 200 cycles give exactly 200 calls.
  EXPECT_EQ(dd::setcrtc_calls().size(), 200u);
}

// Rows the kernel pads: the frame follows the rows, so stepping by width
// lands on the next row and nothing is written past the buffer.
TEST_F(FrameRecord, PaddedRowsNeitherShearNorOverrun) {
  auto topo = dd::single_output();
  topo.pitch_align = 256;
  dd::configure(topo);
  EnvVar size("ZIRUREZ_DRM_FB_MODE", "800x600");
  ASSERT_EQ(fb_init(&fb_), 0);
  const bo* b = pdev->fb_bo[0];
  // 800 * 4 = 3200 bytes, rounded up to the next multiple of 256, is 13 * 256 = 3328.
  EXPECT_EQ(b->pitch, 3328u);  // 800 * 4 rounded up to 256
  EXPECT_EQ(fb_.fix.line_length, b->pitch);
  // Width times 4 equals the pitch, so the record's width is 832 pixels rather than the requested
  // 800; the padding becomes part of each row.
  EXPECT_EQ(uint32_t(fb_.width) * 4, b->pitch);
  EXPECT_EQ(fb_.stride, fb_.width);
  EXPECT_EQ(fb_.height, 600);
  EXPECT_LE(uint64_t(fb_.fix.line_length) * fb_.height, b->size);

  // A vertical line drawn the way the drawing code steps rows.
  for (int y = 0; y < fb_.height; ++y) fb_.buffer[y * fb_.width + 10] = 0x00ff0000;
  auto frame = dd::shown_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, uint32_t(fb_.width));
  for (uint32_t y = 0; y < frame->height; ++y) ASSERT_EQ(frame->pixel(10, y), 0xff0000u) << "row " << y;

  // The whole padded frame is what the plane scales onto the screen.
  auto calls = dd::setplane_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, 0);
  // Plane source sizes are 16.16 fixed point, hence the shift; the destination is the full
  // 1280x720 mode.
  EXPECT_EQ(calls[0].src_w, uint32_t(fb_.width) << 16);
  EXPECT_EQ(calls[0].src_h, 600u << 16);
  EXPECT_EQ(calls[0].crtc_w, 1280u);
  EXPECT_EQ(calls[0].crtc_h, 720u);
}

TEST_F(FrameRecord, PaddedRowsStayWholeAcrossReallocation) {
  auto topo = dd::single_output();
  topo.pitch_align = 256;
  dd::configure(topo);
  EnvVar size("ZIRUREZ_DRM_FB_MODE", "800x600");
  ASSERT_EQ(fb_init(&fb_), 0);
  const int width = pdev->width;
  // Reallocating at 16 bits must again make the pitch exactly width * 2, so rows stay whole, and
  // the width never drops below the 32-bit one.
  ASSERT_EQ(drm_setmode(1, 16), 0);
  EXPECT_GE(pdev->width, width);
  EXPECT_EQ(pdev->fb_bo[0]->pitch, uint32_t(pdev->width) * 2);
  ASSERT_EQ(drm_setmode(1, 32), 0);
  EXPECT_EQ(pdev->fb_bo[0]->pitch, uint32_t(pdev->width) * 4);
  EXPECT_EQ(pdev->height, 600);
}

using FbdevHelpers = DisplayTest;

TEST_F(FbdevHelpers, PanningPicksAHalfAndRefusesAThird) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.at("fb"), "x"));
  fb_info fb{};
  fb.fd = open(dir.at("fb").c_str(), O_RDWR);  // a file: the pan request fails
  // With yres 480, showing buffer 1 means a yoffset of 1 * 480, the second half of a double-height
  // frame.
  fb.var.yres = 480;
  {
    CaptureStderr err;
    // Index 2 is refused with -1, prints nothing and changes neither yoffset nor displayed.
    EXPECT_EQ(set_displayed_framebuffer(&fb, 2), -1);
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(fb.var.yoffset, 0u);
  EXPECT_EQ(fb.displayed, 0);
  CaptureStderr err;
  // Index 1 updates yoffset and displayed, and returns 0 even though the pan ioctl on a plain file
  // fails; only the message reports that failure.
  EXPECT_EQ(set_displayed_framebuffer(&fb, 1), 0);
  EXPECT_EQ(err.text(), "active fb swap failed\n");
  EXPECT_EQ(fb.var.yoffset, 480u);
  EXPECT_EQ(fb.displayed, 1);
  close(fb.fd);
}

TEST_F(FbdevHelpers, OpenFallsBackToTheFixedNode) {
  ASSERT_TRUE(write_file(root_.at("/dev/fb0"), "fb0"));
  // With no path and no FRAMEBUFFER variable, /dev/fb0 under the staged root is opened; the
  // variable, once set, takes precedence.
  int fd = openFB(nullptr);
  ASSERT_GE(fd, 0);
  char c[3] = {};
  EXPECT_EQ(read(fd, c, 3), 3);
  EXPECT_EQ(std::string(c, 3), "fb0");
  closeFB(fd);

  ASSERT_TRUE(write_file(root_.at("other"), "alt"));
  EnvVar env("FRAMEBUFFER", root_.at("other"));
  fd = openFB(nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read(fd, c, 3), 3);
  EXPECT_EQ(std::string(c, 3), "alt");
  closeFB(fd);
}

TEST_F(FbdevHelpers, OpenFailureIsReported) {
  const std::string path = root_.at("/dev/none");
  CaptureStderr err;
  EXPECT_EQ(openFB(path.c_str()), -1);
  EXPECT_EQ(err.text(), "open " + path + ": No such file or directory\n");
}

TEST_F(FbdevHelpers, ScreenInfoFailureEndsTheProcess) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.at("fb"), "x"));
  const int fd = open(dir.at("fb").c_str(), O_RDWR);
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  // Each screen-info ioctl on a regular file fails with ENOTTY and exits the process with code 1,
  // so it runs under EXPECT_EXIT in a child process.
  EXPECT_EXIT(getVarScreenInfo(fd, &var), ::testing::ExitedWithCode(1),
              "ioctl FBIOGET_VSCREENINFO: Inappropriate ioctl for device");
  EXPECT_EXIT(setVarScreenInfo(fd, &var), ::testing::ExitedWithCode(1),
              "ioctl FBIOPUT_VSCREENINFO: Inappropriate ioctl for device");
  EXPECT_EXIT(getFixScreenInfo(fd, &fix), ::testing::ExitedWithCode(1),
              "ioctl FBIOGET_FSCREENINFO: Inappropriate ioctl for device");
  close(fd);
}

}  // namespace
}  // namespace zr::test
