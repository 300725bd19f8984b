// Putting the frame on the plane, re-setup after a takeover, page flips and
// the signal-driven re-setup request.
#include <signal.h>

#include "display_fixture.h"

namespace zr::test {
namespace {

// Each test starts with the frame already brought up by fb_init into its own fb_info, and with the
// call logs cleared afterwards, so the assertions see only the requests the test itself causes.
class DrmPresent : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // Bring-up issues its own SETCRTC and SETPLANE requests (DrmScaling counts one SETPLANE from
    // fb_init), which is why the logs are cleared only after it.
    ASSERT_EQ(fb_init(&fb_), 0);
    dd::clear_calls();
  }
  fb_info fb_{};  // the test's own frame record
};

// Single-buffered: every call hands out fb_bo[0] and fb_index never moves off 0.
TEST_F(DrmPresent, AlwaysHandsOutBufferZero) {
  bo* first = pdev->fb_bo[0];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getdrmdisp(), first);
  EXPECT_EQ(pdev->fb_index, 0);
}

// Once the mode is set, each present is one SETPLANE with no flags on CRTC 41 of the single-output
// topology; no SETCRTC follows, and shown_fb_id keeps the id last put on the plane.
TEST_F(DrmPresent, RepeatedPresentsSetThePlaneOnly) {
  setdrmdisp(getdrmdisp());
  setdrmdisp(getdrmdisp());
  auto planes = dd::setplane_calls();
  ASSERT_EQ(planes.size(), 2u);
  for (const auto& c : planes) {
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.fb_id, pdev->fb_bo[0]->fb_id);
    EXPECT_EQ(c.crtc_id, 41u);
    EXPECT_EQ(c.flags, 0u);
  }
  EXPECT_TRUE(dd::setcrtc_calls().empty());
  EXPECT_EQ(pdev->shown_fb_id, pdev->fb_bo[0]->fb_id);
}

// The next present finds a different mode and a foreign buffer on plane 51, so it sets the mode
// again at 1920x1080 but keeps the 1280x720 frame and its mapping, letting the plane scale it to
// the whole screen.
TEST_F(DrmPresent, TakeoverRedoesTheSetupAndKeepsTheFrameSize) {
  // Another program set a different mode and put its own frame on the plane.
  dd::configure(dd::single_output({{1920, 1080}}));
  dd::put_foreign_fb(51);
  void* map = fb_.buffer;
  setdrmdisp(getdrmdisp());

  auto modes = dd::setcrtc_calls();
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].hdisplay, 1920);
  EXPECT_EQ(pdev->width, 1280);
  EXPECT_EQ(pdev->height, 720);
  EXPECT_EQ(pdev->fb_bo[0]->map, map);
  auto planes = dd::setplane_calls();
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].result, 0);
  // SETPLANE source sizes are 16.16 fixed point: 1280 << 16 = 83886080.
  EXPECT_EQ(planes[0].src_w, 1280u << 16);
  EXPECT_EQ(planes[0].src_h, 720u << 16);
  EXPECT_EQ(planes[0].crtc_w, 1920u);
  EXPECT_EQ(planes[0].crtc_h, 1080u);
  EXPECT_EQ(dd::plane_fb(51), pdev->fb_bo[0]->fb_id);
  EXPECT_EQ(pdev->invalid, 0);
  // The old mode buffer went with the old set-up.
  EXPECT_EQ(dd::live_handles(), 2);
  EXPECT_EQ(dd::live_fbs(), 2);
}

// The foreign buffer forces a re-setup; when that fails at GetResources, the plane update that
// follows fails too, and neither a mode buffer nor the resources are left behind.
TEST_F(DrmPresent, FailedResetupShowsInThePlaneUpdate) {
  dd::put_foreign_fb(51);
  dd::fail(dd::Req::GetResources);
  CaptureStderr err;
  setdrmdisp(getdrmdisp());
  EXPECT_EQ(err.text(), "drm get resource failed: Invalid argument\ndrm set plane failed: No such file or directory\n");
  EXPECT_EQ(pdev->mode_bo[0], nullptr);
  EXPECT_EQ(pdev->res, nullptr);
}

// A failed plane lookup stops the present before any SETPLANE; a failed SETPLANE is reported with
// its errno text.
TEST_F(DrmPresent, PlaneFailuresAreReported) {
  {
    dd::fail(dd::Req::GetPlane, EINVAL, 0, 1);
    CaptureStderr err;
    setdrmdisp(getdrmdisp());
    EXPECT_EQ(err.text(), "drm get plane failed: Invalid argument\n");
    EXPECT_TRUE(dd::setplane_calls().empty());
  }
  dd::fail(dd::Req::SetPlane, EINVAL, 0, 1);
  CaptureStderr err;
  setdrmdisp(getdrmdisp());
  EXPECT_EQ(err.text(), "drm set plane failed: Invalid argument\n");
}

// A null buffer is not put on the plane at all.
TEST_F(DrmPresent, NoBufferNoUpdate) {
  setdrmdisp(nullptr);
  EXPECT_TRUE(dd::setplane_calls().empty());
}

using DrmScaling = DisplayTest;

// The frame size comes from the environment while the mode stays the default 1280x720, so the
// plane scales 800x600 up from origin 0,0 to the whole mode; line_length is 800 * 4 = 3200 bytes.
TEST_F(DrmScaling, SmallFrameFillsTheScreen) {
  EnvVar env("ZIRUREZ_DRM_FB_MODE", "800x600");
  fb_info fb{};
  ASSERT_EQ(fb_init(&fb), 0);
  EXPECT_EQ(fb.width, 800);
  EXPECT_EQ(fb.height, 600);
  EXPECT_EQ(fb.fix.line_length, 3200u);
  auto planes = dd::setplane_calls();
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].result, 0);
  EXPECT_EQ(planes[0].src_x, 0u);
  EXPECT_EQ(planes[0].src_y, 0u);
  EXPECT_EQ(planes[0].src_w, 800u * 65536);
  EXPECT_EQ(planes[0].src_h, 600u * 65536);
  EXPECT_EQ(planes[0].crtc_x, 0);
  EXPECT_EQ(planes[0].crtc_w, 1280u);
  EXPECT_EQ(planes[0].crtc_h, 720u);
}

// Restores SIGUSR2 to its default so that the handler installed by a test does not outlive it.
class DrmSignals : public DrmPresent {
 protected:
  void TearDown() override {
    signal(SIGUSR2, SIG_DFL);
    DrmPresent::TearDown();
  }
};

// SA_RESTART lets calls the signal interrupts resume. The signal only raises the flag; the next
// present does the re-setup (one SETCRTC, one SETPLANE) and lowers it, and any other signal number
// leaves it down.
TEST_F(DrmSignals, SigusrTwoAsksForAResetup) {
  drm_install_sighandler(pdev);
  struct sigaction act{};
  sigaction(SIGUSR2, nullptr, &act);
  EXPECT_EQ(act.sa_handler, &drm_sighandler);
  EXPECT_TRUE(act.sa_flags & SA_RESTART);

  EXPECT_EQ(drm_invalide(), 0);
  raise(SIGUSR2);
  EXPECT_EQ(drm_invalide(), 1);
  setdrmdisp(getdrmdisp());
  EXPECT_EQ(dd::setcrtc_calls().size(), 1u);
  EXPECT_EQ(dd::setplane_calls().size(), 1u);
  EXPECT_EQ(drm_invalide(), 0);

  drm_sighandler(SIGUSR1);
  EXPECT_EQ(drm_invalide(), 0);
}

// With no device the handler has no flag to raise, and the raised signal does not end the process.
TEST_F(DrmSignals, WithoutADeviceTheSignalIsHarmless) {
  drm_install_sighandler(nullptr);
  drm_deinit();
  raise(SIGUSR2);
  EXPECT_EQ(drm_invalide(), 0);
}

using DrmFlips = DrmPresent;

// The flip asks for an event whose user data is &flip_pending, so the wait ends once the handler
// has cleared that flag.
TEST_F(DrmFlips, WaitEndsWhenTheFlipCompletes) {
  drm_wait_flip(pdev, 1000);  // nothing pending: returns at once

  pdev->flip_pending = 1;
  ASSERT_EQ(drmModePageFlip(pdev->fd, pdev->crtc_id, pdev->fb_bo[0]->fb_id, DRM_MODE_PAGE_FLIP_EVENT,
                            &pdev->flip_pending),
            0);
  drm_wait_flip(pdev, 1000);
  EXPECT_EQ(pdev->flip_pending, 0);
}

// No flip was queued, so no event arrives and the flag outlives the 10 ms wait.
TEST_F(DrmFlips, WaitGivesUpAfterTheTimeout) {
  pdev->flip_pending = 1;
  drm_wait_flip(pdev, 10);
  EXPECT_EQ(pdev->flip_pending, 1);
}

// A device that stays readable but yields no events must not hang the wait.
TEST_F(DrmFlips, WaitStopsOnABrokenDevice) {
  pdev->flip_pending = 1;
  dd::fail(dd::Req::Read, EIO);
  drm_wait_flip(pdev, 1000);
  EXPECT_EQ(pdev->flip_pending, 1);
}

// The handler clears whatever int the user-data pointer names.
TEST_F(DrmFlips, HandlerClearsTheFlag) {
  int pending = 1;
  drm_flip_handler(pdev->fd, 1, 0, 0, &pending);
  EXPECT_EQ(pending, 0);
}

}  // namespace
}  // namespace zr::test
