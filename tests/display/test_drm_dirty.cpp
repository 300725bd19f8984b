// Presenting tells the device what changed: a device that keeps its own copy
// of the screen (virtio-gpu) gets DIRTYFB with the rows written since the last
// present, and nothing when none were; a device that scans the memory out
// (the board) refuses the first request and is never asked again.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display_fixture.h"

namespace zr::test {
namespace {

dd::Topology copying_device() {
  dd::Topology t = dd::single_output();
  t.dirty_fb = true;
  return t;
}

class DrmDirty : public DisplayTest {
 protected:
  void bring_up(bool copying) {
    dd::configure(copying ? copying_device() : dd::single_output());
    ASSERT_EQ(fb_init(&g_fb), 0);
    dd::clear_calls();
  }
  void paint_row(int y, uint32_t colour) {
    for (int x = 0; x < g_fb.width; ++x) g_fb.buffer[y * g_fb.width + x] = colour;
  }
  uint32_t on_screen(int x, int y) {
    auto frame = dd::shown_frame();
    return frame ? frame->pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) : 0xdeadbeefu;
  }
};

TEST_F(DrmDirty, CopyingDeviceShowsAWriteOnlyAfterThePresent) {
  bring_up(true);
  paint_row(700, 0x00112233u);
  EXPECT_EQ(on_screen(5, 700), 0u) << "the device's copy must not see a write before it is told";
  fb_flush(&g_fb);
  EXPECT_EQ(on_screen(5, 700), 0x112233u);
  EXPECT_EQ(on_screen(5, 0), 0u);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, 0);
  EXPECT_EQ(calls[0].fb_id, pdev->fb_bo[0]->fb_id);
  ASSERT_EQ(calls[0].clips.size(), 1u);
  const dd::DirtyClip& c = calls[0].clips[0];
  EXPECT_EQ(c.x1, 0);
  EXPECT_EQ(c.x2, 1280);
  EXPECT_EQ(c.y1, 700);
  EXPECT_EQ(c.y2, 701);
}

// A mapping split by a partial mprotect is backed wrongly by the kernel's
// shmem GEM fault handler: the frame's mapping must stay one piece.
TEST_F(DrmDirty, TheMappingIsNeverSplit) {
  bring_up(true);
  const int mappings = dd::live_mappings();
  paint_row(0, 1u);
  paint_row(719, 1u);
  EXPECT_EQ(dd::live_mappings(), mappings);
  fb_flush(&g_fb);
  paint_row(360, 2u);
  EXPECT_EQ(dd::live_mappings(), mappings);
}

TEST_F(DrmDirty, AFrameDrawnAgainAsItWasIsNotTold) {
  bring_up(true);
  paint_row(42, 0x00445566u);
  fb_flush(&g_fb);
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);
  paint_row(42, 0x00445566u);
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  // Nor is one that was changed and changed back before the present.
  paint_row(43, 0x00ffffffu);
  paint_row(43, 0u);
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
}

TEST_F(DrmDirty, ManyChangesMergeIntoFewRectanglesThatCoverThemAll) {
  bring_up(true);
  for (int y = 0; y < 720; y += 9) paint_row(y, 0x00800000u | static_cast<uint32_t>(y));
  fb_flush(&g_fb);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_LE(calls[0].clips.size(), 32u);
  EXPECT_GE(calls[0].clips.size(), 2u);
  for (int y = 0; y < 720; y += 9) {
    bool covered = false;
    for (const auto& c : calls[0].clips) covered = covered || (c.y1 <= y && y < c.y2);
    EXPECT_TRUE(covered) << "row " << y;
    EXPECT_EQ(on_screen(7, y), 0x800000u | static_cast<uint32_t>(y));
  }
}

TEST_F(DrmDirty, UnchangedFramesAreNotTold) {
  bring_up(true);
  paint_row(10, 0x00ffffffu);
  fb_flush(&g_fb);
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);
  // Display mode's loop: a second's worth of presents of the same frame.
  for (int i = 0; i < 200; ++i) fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  // Reading the frame is no change either.
  volatile uint32_t sum = 0;
  for (int i = 0; i < g_fb.width * g_fb.height; i += 97) sum = sum + g_fb.buffer[i];
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  // The next write is.
  paint_row(11, 0x00ff0000u);
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 2u);
  EXPECT_EQ(on_screen(0, 11), 0xff0000u);
}

TEST_F(DrmDirty, SeparateChangesAreSeparateClipsAndAWholeFrameIsOne) {
  bring_up(true);
  paint_row(0, 0x00010203u);
  paint_row(719, 0x00040506u);
  fb_flush(&g_fb);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].clips.size(), 2u);
  EXPECT_EQ(calls[0].clips[0].y1, 0);
  EXPECT_EQ(calls[0].clips[0].y2, 1);
  EXPECT_EQ(calls[0].clips[1].y1, 719);
  EXPECT_EQ(calls[0].clips[1].y2, 720);

  std::memset(g_fb.buffer, 0x7f, static_cast<size_t>(g_fb.width) * g_fb.height * 4);
  fb_flush(&g_fb);
  calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[1].clips.size(), 1u);
  EXPECT_EQ(calls[1].clips[0].y1, 0);
  EXPECT_EQ(calls[1].clips[0].y2, 720);
  EXPECT_EQ(calls[1].clips[0].x2, 1280);
  EXPECT_EQ(dd::shown_frame()->bytes, std::vector<uint8_t>(dd::shown_frame()->bytes.size(), 0x7f));
}

TEST_F(DrmDirty, APlaneUpdateShowsTheWholeFrameAndOwesNothing) {
  bring_up(true);
  paint_row(300, 0x00abcdefu);
  setdrmdisp(getdrmdisp());
  EXPECT_EQ(on_screen(1, 300), 0xabcdefu);
  fb_flush(&g_fb);
  EXPECT_TRUE(dd::dirtyfb_calls().empty());
  paint_row(301, 0x00abcdefu);
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
}

TEST_F(DrmDirty, ScanOutDeviceIsAskedOnceAndThenLeftAlone) {
  bring_up(false);
  fb_flush(&g_fb);
  EXPECT_TRUE(dd::dirtyfb_calls().empty()) << "nothing changed, nothing to ask";
  paint_row(5, 0x00ffffffu);
  EXPECT_EQ(on_screen(3, 5), 0xffffffu) << "scan-out memory shows at once";
  fb_flush(&g_fb);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, ENOSYS);
  for (int i = 0; i < 3; ++i) {
    paint_row(6 + i, 0x00ff00ffu);
    fb_flush(&g_fb);
  }
  setdrmdisp(getdrmdisp());
  paint_row(20, 0x00ff00ffu);
  fb_flush(&g_fb);
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  EXPECT_EQ(on_screen(3, 20), 0xff00ffu);
}

TEST_F(DrmDirty, EachBringUpAsksAgain) {
  bring_up(false);
  paint_row(0, 1u);
  fb_flush(&g_fb);
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);
  {
    CaptureStdout quiet;
    fb_release(&g_fb);
  }
  g_fb = fb_info{};
  // The same descriptor, perhaps the same ids: a new device all the same.
  dd::configure(copying_device());
  ASSERT_EQ(fb_init(&g_fb), 0);
  dd::clear_calls();
  paint_row(0, 0x00123456u);
  fb_flush(&g_fb);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, 0);
  EXPECT_EQ(on_screen(0, 0), 0x123456u);
}

TEST_F(DrmDirty, OtherRefusalsAreToldAgainAtTheNextPresent) {
  bring_up(true);
  dd::fail(dd::Req::DirtyFb, EACCES, 0, 1);
  paint_row(100, 0x00aa0000u);
  fb_flush(&g_fb);
  EXPECT_EQ(on_screen(0, 100), 0u);
  fb_flush(&g_fb);
  EXPECT_EQ(on_screen(0, 100), 0xaa0000u);
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);  // the injected failure is not recorded as a call
  EXPECT_TRUE(dd::dirtyfb_calls()[0].clips.empty()) << "after a refusal the whole frame is sent";
}

TEST_F(DrmDirty, TheFrameIsWritableAgainOnceReleased) {
  bring_up(true);
  paint_row(0, 1u);
  {
    CaptureStdout quiet;
    fb_release(&g_fb);
  }
  g_fb = fb_info{};
  fb_flush(&g_fb);  // no frame: nothing to do
  EXPECT_EQ(dd::dirtyfb_calls().size(), 0u);
}

using DrmDirtyDeathTest = DrmDirty;

TEST_F(DrmDirtyDeathTest, FaultsElsewhereStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bring_up(true);
  paint_row(0, 1u);  // the handler is in place
  // Killed by the signal, or (under a sanitizer, whose handler ran) ended with its report.
  EXPECT_DEATH(
      {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      "");
  EXPECT_DEATH(*static_cast<volatile int*>(nullptr) = 1, "");
}

}  // namespace
}  // namespace zr::test
