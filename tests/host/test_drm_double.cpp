// The DRM double itself: the state file that shows its plane to other
// processes, the double preloaded into a separate program, the screen saved
// from outside it, and the time points it logs.
#include <drm_fourcc.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sstream>

#include "facade/drawing.h"
#include "tests/display/display_fixture.h"

namespace zr::test {
namespace {

using DrmDoubleCapture = DisplayTest;

TEST_F(DrmDoubleCapture, StateFileShowsThePlaneToOtherProcesses) {
  // The path is taken at bring-up: clearing it right after still leaves this plane writing to the
  // file, as every read below relies on.
  const std::string state = root_.at("screen.state");
  dd::use_state_file(state);
  ASSERT_EQ(fb_init(&g_fb), 0);
  dd::use_state_file("");
  for (int y = 0; y < g_fb.height; ++y)
    for (int x = 0; x < g_fb.width; ++x) g_fb.buffer[y * g_fb.width + x] = x < 640 ? 0x00ff8000u : 0x000000ffu;

  // Pixels written straight into the frame buffer, with no flush, already show in the file, and
  // its bytes match the shown frame, so the file holds the plane itself; x < 640 is the left half
  // of the 1280-wide mode.
  auto seen = dd::read_state_file(state);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->width, 1280u);
  EXPECT_EQ(seen->height, 720u);
  EXPECT_EQ(seen->pixel(0, 0), 0xff8000u);
  EXPECT_EQ(seen->pixel(1279, 719), 0x0000ffu);
  EXPECT_EQ(seen->bytes, dd::shown_frame()->bytes);

  const std::string png = root_.at("screen.png");
  ASSERT_TRUE(dd::write_screen_png(*seen, png));
  const std::string data = read_file(png);
  ASSERT_GT(data.size(), 24u);
  // Bytes 1 to 3 of a PNG signature spell PNG.
  EXPECT_EQ(data.substr(1, 3), "PNG");
  // Bytes 16 to 23 are the IHDR width and height, big-endian: 0x500 is 1280 and 0x2d0 is 720.
  EXPECT_EQ(data.substr(16, 8), std::string("\0\0\x05\x00\0\0\x02\xd0", 8));  // 1280 x 720

  // Off the plane once the program lets go.
  CaptureStdout quiet;
  fb_release(&g_fb);
  // Once released, the file no longer reads as a frame, so the optional comes back empty.
  EXPECT_FALSE(dd::read_state_file(state));
}

// The header counts what the program holds, so a leak shows from outside:
// a buffer of its own beside the frame, and a second node, are both seen,
// and all of it goes with the nodes.
TEST_F(DrmDoubleCapture, StateFileCountsTheNodesBuffersAndFrameBuffersHeld) {
  const std::string state = root_.at("screen.state");
  dd::use_state_file(state);
  ASSERT_EQ(fb_init(&g_fb), 0);
  dd::use_state_file("");
  const auto frame = dd::read_state_counts(state);
  ASSERT_TRUE(frame);
  // The counts are nodes, dumb handles and frame buffers, in that order; after bring-up the
  // program holds one node and at least one handle.
  EXPECT_EQ(*frame, (dd::HeldCounts{1, dd::live_handles(), dd::live_fbs()}));
  EXPECT_GE(frame->handles, 1);
  // Expected counts as offsets from what bring-up alone holds.
  auto plus = [&](int nodes, int handles, int fbs) {
    return dd::HeldCounts{frame->nodes + nodes, frame->handles + handles, frame->fbs + fbs};
  };

  const int node = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(node, 0);
  drm_mode_create_dumb create{};
  create.width = 64;
  create.height = 64;
  create.bpp = 32;
  ASSERT_EQ(::ioctl(node, DRM_IOCTL_MODE_CREATE_DUMB, &create), 0);
  // A second node and a dumb buffer on it each add one.
  EXPECT_EQ(dd::read_state_counts(state), plus(1, 1, 0));
  drm_mode_fb_cmd2 add{};
  add.width = 64;
  add.height = 64;
  add.pixel_format = DRM_FORMAT_XRGB8888;
  add.handles[0] = create.handle;
  add.pitches[0] = create.pitch;
  ASSERT_EQ(::ioctl(node, DRM_IOCTL_MODE_ADDFB2, &add), 0);
  EXPECT_EQ(dd::read_state_counts(state), plus(1, 1, 1));
  drm_mode_destroy_dumb destroy{create.handle};
  ASSERT_EQ(::ioctl(node, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy), 0);
  // Destroying the handle does not take away the frame buffer made from it; that is counted until
  // its node closes.
  EXPECT_EQ(dd::read_state_counts(state), plus(1, 0, 1));
  ::close(node);
  EXPECT_EQ(dd::read_state_counts(state), frame);

  CaptureStdout quiet;
  fb_release(&g_fb);
  EXPECT_EQ(dd::read_state_counts(state), (dd::HeldCounts{0, 0, 0}));
  // A state file that was never written reads as nothing.
  EXPECT_FALSE(dd::read_state_counts(root_.at("no.state")));
}

// The child's exit code, or -1 if it never started, could not be waited for, or died by a signal.
int wait_for(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PreloadedDrmDouble, AnotherProgramsScreenIsSavedAsPng) {
  TempDir dir;
  const std::string state = dir.at("screen.state"), png = dir.at("screen.png");
  // Two modes are offered and the probe comes up at the first, 1920x1080, as the checks below
  // show.
  const pid_t probe = spawn_program(ZR_DISPLAY_PROBE, {},
                                    {"LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD, "ZR_DRMDOUBLE_STATE=" + state,
                                     "ZR_DRMDOUBLE_MODES=1920x1080 1024x768", "ZIRUREZ_ROOT=" + dir.path(),
                                     "ZIRUREZ_DRM_FB_MODE=", "DRM_CONNECTOR_CFG_PATH=" + dir.at("none"),
                                     // A sanitizer runtime need not come first when a test preloads.
                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  // The probe exits without releasing, so what it drew is still in the state file after it is
  // gone.
  ASSERT_EQ(wait_for(probe), 0);

  auto frame = zr::drmdouble::read_state_file(state);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1920u);
  EXPECT_EQ(frame->height, 1080u);
  EXPECT_EQ(frame->crtc_w, 1920u);
  // The white first row covers (0, 0); the probe fills with an opaque top byte that pixel() does
  // not report.
  EXPECT_EQ(frame->pixel(0, 0), 0xffffffu);
  EXPECT_EQ(frame->pixel(10, 10), 0xff0000u);
  EXPECT_EQ(frame->pixel(1900, 1000), 0x0000ffu);

  // The snapshot tool reads the state file from outside the probe and writes the PNG.
  ASSERT_EQ(wait_for(spawn_program(ZR_DRM_SNAP, {state, png}, {})), 0);
  const std::string data = read_file(png);
  ASSERT_GT(data.size(), 24u);
  EXPECT_EQ(data.substr(1, 3), "PNG");
  // 0x780 is 1920 and 0x438 is 1080.
  EXPECT_EQ(data.substr(16, 8), std::string("\0\0\x07\x80\0\0\x04\x38", 8));  // 1920 x 1080

  // Nothing on the plane: the tool says so.
  ASSERT_TRUE(write_file(dir.at("empty.state"), std::string(4096, '\0')));
  EXPECT_EQ(wait_for(spawn_program(ZR_DRM_SNAP, {dir.at("empty.state"), png}, {})), 1);
}

TEST(PreloadedDrmDouble, LogsTimePointsOfTheBringUpAndOfWatchedFilesOnly) {
  TempDir dir;
  const std::string log = dir.at("times.log");
  ASSERT_TRUE(make_dirs(dir.at("tmp")));
  ASSERT_TRUE(write_file(dir.at("tmp/drm_mode.cfg"), "1920x1080"));
  // The connector file exists too but is not watched, so any line for it fails the check on what
  // follows open or close.
  ASSERT_TRUE(write_file(dir.at("tmp/drm_connector.cfg"), "31"));
  const pid_t probe =
      spawn_program(ZR_DISPLAY_PROBE, {},
                    {"LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD, "ZR_DRMDOUBLE_TIMES=" + log,
                     "ZR_DRMDOUBLE_WATCH=/nothing /tmp/drm_mode.cfg",
                     "ZR_DRMDOUBLE_MODES=1920x1080 1024x768", "ZIRUREZ_ROOT=" + dir.path(),
                     "ZIRUREZ_DRM_FB_MODE=", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  ASSERT_EQ(wait_for(probe), 0);

  std::istringstream lines(read_file(log));
  std::string line, order;
  // Stamps must never go backwards from one line to the next.
  long long before = 0;
  bool open = false;
  int pairs = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    long long ns = 0;
    int pid = 0;
    std::string event, what, rest;
    // Each line is a nanosecond stamp, the pid and an event, then at most one more word; anything
    // past that lands in rest.
    ASSERT_TRUE(f >> ns >> pid >> event) << line;
    f >> what >> rest;
    EXPECT_EQ(pid, probe) << line;
    EXPECT_GE(ns, before) << line;
    EXPECT_EQ(rest, "") << line;
    before = ns;
    if (event == "open" || event == "close") {
      EXPECT_EQ(what, "/tmp/drm_mode.cfg") << line;
      // A close is only allowed while the file is open, and an open only while it is closed.
      EXPECT_EQ(open, event == "close") << "opens and closes alternate: " << line;
      open = event == "open";
      pairs += event == "close";
    } else {
      EXPECT_EQ(what, "") << line;
      order += event + " ";
    }
  }
  EXPECT_FALSE(open);
  EXPECT_GE(pairs, 1);
  // The bring-up events come in exactly this order, each once.
  EXPECT_EQ(order, "main node setcrtc setplane dirtyfb ");
}


// DIRTYFB as the kernel answers it: the frame buffer is looked up first, then
// the clip list is checked, then the driver's hook runs (ENOSYS without one).
class DrmDoubleDirtyFb : public DisplayTest {
 protected:
  void bring_up(bool copying) {
    dd::Topology t = dd::single_output();
    // With dirty_fb set the device copies named rectangles to its own frame; without it DIRTYFB
    // ends in ENOSYS.
    t.dirty_fb = copying;
    dd::configure(t);
    ASSERT_EQ(fb_init(&g_fb), 0);
    fb_id_ = pdev->fb_bo[0]->fb_id;
    // Calls made during bring-up are dropped, so each test counts only its own.
    dd::clear_calls();
  }
  // Returns the library's result: 0, or a negative errno.
  int dirty(uint32_t fb, drmModeClip* clips, uint32_t n) { return drmModeDirtyFB(pdev->fd, fb, clips, n); }
  uint32_t fb_id_ = 0;
};

TEST_F(DrmDoubleDirtyFb, ScanOutDeviceRefusesWithNoSuchCallAfterCheckingTheRequest) {
  bring_up(false);
  // An unknown frame buffer is refused before anything else is looked at.
  EXPECT_EQ(dirty(fb_id_ + 77, nullptr, 0), -ENOENT);
  drm_mode_fb_dirty_cmd odd{};
  odd.fb_id = fb_id_;
  odd.num_clips = 1;  // clips promised, none given
  // The raw ioctl reports failure as -1 with errno set, unlike the library wrapper above.
  EXPECT_EQ(drmIoctl(pdev->fd, DRM_IOCTL_MODE_DIRTYFB, &odd), -1);
  EXPECT_EQ(errno, EINVAL);
  std::vector<drmModeClip> many(DRM_MODE_FB_DIRTY_MAX_CLIPS + 1, drmModeClip{0, 0, 1, 1});
  EXPECT_EQ(dirty(fb_id_, many.data(), static_cast<uint32_t>(many.size())), -EINVAL);
  EXPECT_EQ(dirty(fb_id_, nullptr, 0), -ENOSYS);
  drmModeClip one{0, 0, 10, 10};
  EXPECT_EQ(dirty(fb_id_, &one, 1), -ENOSYS);
  auto calls = dd::dirtyfb_calls();
  // Refused calls are logged too: all five, each with its result.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].result, ENOENT);
  EXPECT_EQ(calls[1].result, EINVAL);
  EXPECT_EQ(calls[2].result, EINVAL);
  EXPECT_EQ(calls[3].result, ENOSYS);
  // The last call, though refused, still records the clip it was given.
  ASSERT_EQ(calls[4].clips.size(), 1u);
  EXPECT_EQ(calls[4].clips[0].x2, 10);
}

TEST_F(DrmDoubleDirtyFb, CopyingDeviceTakesOnlyTheNamedRectangles) {
  bring_up(true);
  std::fill(g_fb.buffer, g_fb.buffer + g_fb.width * g_fb.height, 0x00ffffffu);
  // Until DIRTYFB names it, a change stays in the frame buffer and out of the device's copy.
  EXPECT_EQ(dd::shown_frame()->pixel(0, 0), 0u);
  // Clips are x1, y1, x2, y2 with the far edge excluded: the first covers x 10 to 29 and y 20 to
  // 39.
  drmModeClip clips[2] = {{10, 20, 30, 40}, {1000, 700, 1280, 720}};
  ASSERT_EQ(dirty(fb_id_, clips, 2), 0);
  auto frame = dd::shown_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixel(10, 20), 0xffffffu);
  EXPECT_EQ(frame->pixel(29, 39), 0xffffffu);
  EXPECT_EQ(frame->pixel(30, 39), 0u);
  EXPECT_EQ(frame->pixel(29, 40), 0u);
  EXPECT_EQ(frame->pixel(1279, 719), 0xffffffu);
  EXPECT_EQ(frame->pixel(999, 719), 0u);
  // No clips: the whole frame buffer. A frame buffer on no plane: nothing to do.
  ASSERT_EQ(dirty(fb_id_, nullptr, 0), 0);
  EXPECT_EQ(dd::shown_frame()->pixel(500, 500), 0xffffffu);
  // The mode buffer is on no plane, so the call succeeds and copies nothing, yet it still counts
  // as a call.
  ASSERT_EQ(dirty(pdev->mode_bo[0]->fb_id, nullptr, 0), 0);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 3u);
}

// The hook a harness checks every frame by: once per present the device
// took, none for one it refused, and what it reads is the frame just shown.
TEST_F(DrmDoubleDirtyFb, PresentHookRunsAfterEachPresentTakenAndSeesItsFrame) {
  bring_up(true);
  std::vector<std::optional<uint32_t>> seen;
  dd::on_present([&] { seen.push_back(dd::shown_pixel(10, 20)); });
  std::fill(g_fb.buffer, g_fb.buffer + g_fb.width * g_fb.height, 0x00123456u);
  // A refused present does not run the hook.
  EXPECT_EQ(dirty(fb_id_ + 77, nullptr, 0), -ENOENT);
  EXPECT_TRUE(seen.empty());
  drmModeClip clip{10, 20, 11, 21};
  // A one-pixel clip at (10, 20): the hook sees that pixel copied, and its neighbour stays
  // unshown.
  ASSERT_EQ(dirty(fb_id_, &clip, 1), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], 0x123456u);
  EXPECT_EQ(dd::shown_pixel(11, 20), 0u);  // outside the clip: not shown yet
  // Outside the 1280x720 frame there is no pixel to give.
  EXPECT_FALSE(dd::shown_pixel(1280, 0));
  // A page flip is a present as well and runs the hook.
  ASSERT_EQ(drmModePageFlip(pdev->fd, pdev->crtc_id, pdev->mode_bo[0]->fb_id, 0, nullptr), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], dd::shown_frame()->pixel(10, 20));
  // Passing null removes the hook, so later presents add nothing.
  dd::on_present(nullptr);
  ASSERT_EQ(dirty(fb_id_, nullptr, 0), 0);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DrmDoubleDirtyFb, StateFileShowsTheDevicesCopy) {
  const std::string state = root_.at("screen.state");
  dd::use_state_file(state);
  bring_up(true);
  dd::use_state_file("");
  // Painting alone leaves the device's copy, and so the file, unchanged.
  screen_painter().fill({0, 0, 1, 1}, 0x00abcdefu);
  auto before = dd::read_state_file(state);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pixel(0, 0), 0u);
  // The flush is what carries the painted pixel into the copy the file shows.
  fb_flush(&g_fb);
  auto after = dd::read_state_file(state);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pixel(0, 0), 0xabcdefu);
  EXPECT_EQ(after->bytes, dd::shown_frame()->bytes);
  CaptureStdout quiet;
  fb_release(&g_fb);
  EXPECT_FALSE(dd::read_state_file(state));
}

TEST(PreloadedDrmDouble, CopyingDeviceFromTheEnvironmentShowsWhatWasPresented) {
  TempDir dir;
  const std::string state = dir.at("screen.state");
  // The copying device is chosen here from the environment; the probe's picture reaching the file
  // shows its present went through DIRTYFB.
  const pid_t probe = spawn_program(ZR_DISPLAY_PROBE, {},
                                    {"LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD, "ZR_DRMDOUBLE_STATE=" + state,
                                     "ZR_DRMDOUBLE_DIRTYFB=1", "ZIRUREZ_ROOT=" + dir.path(),
                                     "ZIRUREZ_DRM_FB_MODE=", "DRM_CONNECTOR_CFG_PATH=" + dir.at("none"),
                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  ASSERT_EQ(wait_for(probe), 0);
  auto frame = zr::drmdouble::read_state_file(state);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixel(0, 0), 0xffffffu);
  EXPECT_EQ(frame->pixel(10, 10), 0xff0000u);
  // With no mode list given, this point lies in the blue right half of the frame.
  EXPECT_EQ(frame->pixel(1270, 710), 0x0000ffu);
}

}  // namespace
}  // namespace zr::test
