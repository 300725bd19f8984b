// Dumb buffers, their frame buffers, and the device bring-up failures.
#include <fcntl.h>
#include <unistd.h>

#include "display_fixture.h"

#include <drm_fourcc.h>

namespace zr::test {
namespace {

// Brings up one 32-bit 800x600 buffer before each test, so the checks below count against a device
// already holding its bring-up objects rather than an empty one.
class DrmBuffers : public DisplayTest {
 protected:
  // Counts are taken only after drm_init succeeds. The baseline therefore includes the mode buffer
  // and the frame buffer, and expect_device_unchanged compares against that state, not against
  // zero.
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_EQ(drm_init(1, 32, 800, 600), 0);
    handles_ = dd::live_handles();
    fbs_ = dd::live_fbs();
    maps_ = dd::live_mappings();
  }
  void expect_device_unchanged() {
    EXPECT_EQ(dd::live_handles(), handles_);
    EXPECT_EQ(dd::live_fbs(), fbs_);
    EXPECT_EQ(dd::live_mappings(), maps_);
  }
  int handles_ = 0, fbs_ = 0, maps_ = 0;
};

// At 32 bits per pixel, a 64-pixel row takes 64 * 4 = 256 bytes of pitch, and the size covers at
// least 256 * 32 = 8192 bytes. bo_destroy must give back the handle, the mapping and the frame
// buffer id together.
TEST_F(DrmBuffers, ABufferIsMappedRegisteredAndGivenBackWhole) {
  bo* b = bo_create(pdev, 64, 32, 32);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->map, nullptr);
  EXPECT_EQ(b->pitch, 256u);
  EXPECT_GE(b->size, 256u * 32);
  auto fb = dd::fb(b->fb_id);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->width, 64u);
  EXPECT_EQ(fb->height, 32u);
  EXPECT_EQ(fb->format, uint32_t{DRM_FORMAT_XRGB8888});
  EXPECT_EQ(fb->handle, b->handle);
  EXPECT_EQ(dd::live_handles(), handles_ + 1);
  EXPECT_EQ(dd::live_mappings(), maps_ + 1);
  const uint32_t id = b->fb_id;
  bo_destroy(pdev, b);
  EXPECT_FALSE(dd::fb(id));
  expect_device_unchanged();
}

// At 16 bits per pixel, the pitch halves to 64 * 2 = 128 bytes, and the frame buffer is registered
// as RGB565.
TEST_F(DrmBuffers, OtherDepthsAreRgb565) {
  bo* b = bo_create(pdev, 64, 32, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pitch, 128u);
  EXPECT_EQ(dd::fb(b->fb_id)->format, uint32_t{DRM_FORMAT_RGB565});
  bo_destroy(pdev, b);
}

// One step of bo_create made to fail: name becomes the case's suffix, req picks the device request
// to refuse, and message is the exact standard-error text expected.
struct BoFailure {
  const char* name;
  dd::Req req;
  const char* message;
};

class BoFailures : public DrmBuffers, public ::testing::WithParamInterface<BoFailure> {};

// Whichever step fails, the device counts must end as they began, so whatever was made before that
// step has to be undone.
TEST_P(BoFailures, FreeThePartialBuffer) {
  // A reason of its own, so the message shows it is the device's.
  dd::fail(GetParam().req, EACCES);
  CaptureStderr err;
  EXPECT_EQ(bo_create(pdev, 64, 32, 32), nullptr);
  EXPECT_EQ(err.text(), GetParam().message);
  expect_device_unchanged();
}

// The naming lambda turns each case's name field into its test suffix, as in
// FreeThePartialBuffer/create.
INSTANTIATE_TEST_SUITE_P(DrmBoStep, BoFailures,
                         ::testing::Values(BoFailure{"create", dd::Req::CreateDumb, "create dumb failed: Permission denied\n"},
                                           BoFailure{"map_request", dd::Req::MapDumb, "map bo failed: Permission denied\n"},
                                           // A bad offset: mmap itself refuses it.
                                           BoFailure{"mmap", dd::Req::MapOffset, "map bo failed: Invalid argument\n"},
                                           BoFailure{"add_fb", dd::Req::AddFb2, "add fb failed: Permission denied\n"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A zero width and a negative width each fail at the create step with Invalid argument, reported
// once apiece.
TEST_F(DrmBuffers, NoSizeNoBuffer) {
  CaptureStderr err;
  EXPECT_EQ(bo_create(pdev, 0, 32, 32), nullptr);
  EXPECT_EQ(bo_create(pdev, -64, 32, 32), nullptr);
  EXPECT_EQ(err.text(), "create dumb failed: Invalid argument\ncreate dumb failed: Invalid argument\n");
  expect_device_unchanged();
}

// free_fb first releases the bring-up frame buffer. The failed alloc then leaves only the mode
// buffer's handle: the 2 from bring-up, minus the freed one, minus the undone one, gives handles_
// - 1.
TEST_F(DrmBuffers, AllocFailureFreesWhatWasMade) {
  free_fb(pdev);
  dd::fail(dd::Req::AddFb2);
  CaptureStderr err;
  CaptureStdout out;
  EXPECT_EQ(alloc_fb(pdev, 1, 32), -1);
  EXPECT_EQ(out.text(), "create bo failed\n");
  EXPECT_EQ(err.text(), "add fb failed: Invalid argument\n");
  EXPECT_EQ(pdev->fb_bo[0], nullptr);
  EXPECT_EQ(pdev->fb_count, 0);
  EXPECT_EQ(pdev->fb_bpp, 0);
  EXPECT_EQ(dd::live_handles(), handles_ - 1);
}

// A repeated count and depth keeps the same object, mapping and id. A new depth remakes the buffer
// as RGB565 with the same object counts. A count of 2 is refused and leaves the depth at 16.
TEST_F(DrmBuffers, SetmodeKeepsMatchingBuffersAndRemakesOthers) {
  bo* before = pdev->fb_bo[0];
  void* map = before->map;
  const uint32_t id = before->fb_id;
  EXPECT_EQ(drm_setmode(1, 32), 0);
  EXPECT_EQ(pdev->fb_bo[0], before);
  EXPECT_EQ(pdev->fb_bo[0]->map, map);
  EXPECT_EQ(pdev->fb_bo[0]->fb_id, id);

  EXPECT_EQ(drm_setmode(1, 16), 0);
  EXPECT_EQ(pdev->fb_bpp, 16);
  EXPECT_NE(pdev->fb_bo[0]->fb_id, id);
  EXPECT_EQ(dd::fb(pdev->fb_bo[0]->fb_id)->format, uint32_t{DRM_FORMAT_RGB565});
  expect_device_unchanged();

  CaptureStdout out;
  EXPECT_EQ(drm_setmode(2, 32), -1);
  EXPECT_EQ(out.text(), "err: fb num = 2 > 1drm_setmode\n");
  EXPECT_EQ(pdev->fb_bpp, 16);
}

// When the create step fails during a mode change, the error is reported on both streams and
// fb_count is left at 0.
TEST_F(DrmBuffers, SetmodeFailureIsReported) {
  dd::fail(dd::Req::CreateDumb);
  CaptureStderr err;
  CaptureStdout out;
  EXPECT_EQ(drm_setmode(1, 16), -1);
  EXPECT_EQ(out.text(), "create bo failed\n");
  EXPECT_EQ(err.text(), "create dumb failed: Invalid argument\nalloc fb failed\n");
  EXPECT_EQ(pdev->fb_count, 0);
}

using DrmBringUp = DisplayTest;

// A count above one is refused before the device opens, so pdev stays null and no mode is set.
TEST_F(DrmBringUp, MoreThanOneBufferIsRefusedBeforeAnythingOpens) {
  CaptureStdout out;
  EXPECT_EQ(drm_init(2, 32, 800, 600), -1);
  EXPECT_EQ(out.text(), "err: fb num = 2 > 1drm_init\n");
  EXPECT_EQ(pdev, nullptr);
  EXPECT_TRUE(dd::setcrtc_calls().empty());
}

// drmOpen by name finds nothing here, so the node opened must be the fixed one. Its descriptor is
// close-on-exec, and it is wired for page-flip events.
TEST_F(DrmBringUp, OpensTheFixedNodeThroughTheStagedRoot) {
  // libdrm finds no device by name, so the fixed node is the one opened.
  EXPECT_LT(drmOpen(nullptr, nullptr), 0);
  EXPECT_EQ(dd::open_nodes(), 0);
  ASSERT_EQ(drm_init(1, 32, 800, 600), 0);
  EXPECT_EQ(dd::open_nodes(), 1);
  EXPECT_EQ(open_fd_count(), fds_before_ + 1);
  EXPECT_TRUE(fcntl(pdev->fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(pdev->fb_count, 1);
  EXPECT_EQ(pdev->fb_bpp, 32);
  EXPECT_EQ(pdev->pollfd.fd, pdev->fd);
  EXPECT_EQ(pdev->pollfd.events, POLLIN);
  EXPECT_EQ(pdev->evctx.version, 4);
  EXPECT_EQ(pdev->evctx.page_flip_handler, &drm_flip_handler);
  // The mode buffer and the frame buffer.
  EXPECT_EQ(dd::live_handles(), 2);
  EXPECT_EQ(dd::live_fbs(), 2);
  EXPECT_EQ(dd::live_mappings(), 2);
}

TEST_F(DrmBringUp, OpenFailureIsReported) {
  dd::fail(dd::Req::Open, ENOENT);
  CaptureStderr err;
  EXPECT_EQ(drm_init(1, 32, 800, 600), -1);
  EXPECT_EQ(err.text(), "drm open failed: No such file or directory\n");
  EXPECT_EQ(pdev, nullptr);
}

// The skip count lets the first CreateDumb, the mode buffer's, succeed and fails the second.
// Teardown then confirms that everything made up to that point was released.
TEST_F(DrmBringUp, AllocFailureUndoesTheSetup) {
  dd::fail(dd::Req::CreateDumb, EINVAL, /*skip the mode buffer*/ 1);
  CaptureStderr err;
  CaptureStdout out;
  EXPECT_EQ(drm_init(1, 32, 800, 600), -1);
  EXPECT_EQ(err.text(), "create dumb failed: Invalid argument\n");
  EXPECT_EQ(out.text(), "create bo failed\nalloc fb failed\n");
  EXPECT_EQ(pdev, nullptr);
}

// With no device open, drm_deinit returns 0 even when called twice in a row.
TEST_F(DrmBringUp, DeinitWithoutADeviceDoesNothing) {
  EXPECT_EQ(drm_deinit(), 0);
  EXPECT_EQ(drm_deinit(), 0);
  expect_nothing_left();
}

// With standard input closed the device may well be descriptor 0.
TEST_F(DrmBringUp, DeviceOnDescriptorZeroIsClosed) {
  // Closing descriptor 0 makes it the lowest free one, so the device lands there. The saved copy
  // restores standard input afterwards.
  const int saved = fcntl(0, F_GETFD) == -1 ? -1 : dup(0);
  if (saved >= 0) close(0);
  ASSERT_EQ(drm_init(1, 32, 800, 600), 0);
  EXPECT_EQ(pdev->fd, 0);
  drm_deinit();
  EXPECT_EQ(dd::open_nodes(), 0);
  EXPECT_EQ(fcntl(0, F_GETFD), -1);
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
}

}  // namespace
}  // namespace zr::test
