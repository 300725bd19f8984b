// Presenting tells the device what the drawing recorded as changed: a device
// that keeps its own copy of the screen (virtio-gpu) gets DIRTYFB with those
// rectangles, and nothing when nothing was drawn; a device that scans the
// memory out (the board) refuses the first request and is never asked again.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "display/screen.h"
#include "display_fixture.h"
#include "image/painter.h"

namespace zr::test {
namespace {

dd::Topology copying_device() {
  dd::Topology t = dd::single_output();
  t.dirty_fb = true;
  return t;
}

class DrmDamage : public DisplayTest {
 protected:
  void bring_up(bool copying) {
    dd::configure(copying ? copying_device() : dd::single_output());
    ASSERT_EQ(screen_up(screen_), 0);
    dd::clear_calls();
  }
  void TearDown() override {
    screen_ = screen{};
    DisplayTest::TearDown();
  }
  // A drawing call: the painter writes the pixels and records where.
  void paint(const rect& r, uint32_t colour) { painter(screen_frame(screen_)).fill(r, colour); }
  std::span<const rect> owed() const { return screen_.damage.rects(); }
  void paint_row(int y, uint32_t colour) { paint({0, y, screen_.fb.width, y + 1}, colour); }
  void present() { screen_present(screen_); }
  uint32_t on_screen(int x, int y) {
    auto frame = dd::shown_frame();
    return frame ? frame->pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) : 0xdeadbeefu;
  }
  static rect clip_rect(const dd::DirtyClip& c) { return {c.x1, c.y1, c.x2, c.y2}; }

  screen screen_;  // the test's own
};

TEST_F(DrmDamage, CopyingDeviceShowsADrawingAfterThePresentFromItsRectangleAlone) {
  bring_up(true);
  paint({300, 700, 340, 702}, 0x00112233u);
  EXPECT_EQ(on_screen(310, 700), 0u) << "the device's copy must not see a write before it is told";
  // Written without a record of it: the device is not told, so it never shows.
  screen_.fb.buffer[5] = 0x00445566u;
  present();
  EXPECT_EQ(on_screen(310, 701), 0x112233u);
  EXPECT_EQ(on_screen(5, 0), 0u);
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, 0);
  EXPECT_EQ(calls[0].fb_id, pdev->fb_bo[0]->fb_id);
  ASSERT_EQ(calls[0].clips.size(), 1u);
  EXPECT_EQ(clip_rect(calls[0].clips[0]), (rect{300, 700, 340, 702}));
  EXPECT_TRUE(owed().empty()) << "told once, not again";
}

TEST_F(DrmDamage, NothingDrawnIsNothingToTell) {
  bring_up(true);
  paint_row(10, 0x00ffffffu);
  present();
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);
  // Display mode's loop: a second's worth of presents of the same frame.
  for (int i = 0; i < 200; ++i) present();
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  paint_row(11, 0x00ff0000u);
  present();
  EXPECT_EQ(dd::dirtyfb_calls().size(), 2u);
  EXPECT_EQ(on_screen(0, 11), 0xff0000u);
}

// More rectangles than a present carries join, the cheapest first, and still
// cover every one; one inside another adds nothing; all clipped to the frame.
TEST_F(DrmDamage, ManyRectanglesJoinIntoFewThatCoverThemAll) {
  bring_up(true);
  for (int y = 0; y < 720; y += 9) paint({(y * 7) % 1200, y, (y * 7) % 1200 + 40, y + 2}, 0x00800000u | y);
  paint({-50, -50, 1400, 3}, 0x00800000u);
  paint({10, 0, 20, 1}, 0x00800000u);
  ASSERT_LE(owed().size(), std::size_t(kMaxDamage));
  present();
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_LE(calls[0].clips.size(), std::size_t(kMaxDamage));
  EXPECT_GE(calls[0].clips.size(), 2u);
  int64_t told = 0;
  for (const auto& c : calls[0].clips) {
    EXPECT_EQ(intersect(clip_rect(c), {0, 0, 1280, 720}), clip_rect(c));
    told += clip_rect(c).area();
  }
  EXPECT_LT(told, 1280 * 720 / 2) << "joined into far more than was drawn";
  for (int y = 0; y < 720; y += 9) {
    EXPECT_EQ(on_screen((y * 7) % 1200, y + 1), 0x800000u | static_cast<uint32_t>(y)) << "row " << y;
    EXPECT_EQ(on_screen((y * 7) % 1200 + 39, y), 0x800000u | static_cast<uint32_t>(y)) << "row " << y;
  }

  paint({0, 0, 8, 8}, 0);
  paint({2, 2, 4, 4}, 0);
  ASSERT_EQ(owed().size(), 1u);
  paint({-8, 0, 1, 1}, 0);
  paint({0, 0, 1280, 720}, 0);
  ASSERT_EQ(owed().size(), 1u) << "the whole frame holds every other";
  present();
  EXPECT_EQ(clip_rect(dd::dirtyfb_calls().back().clips.at(0)), (rect{0, 0, 1280, 720}));
}

TEST_F(DrmDamage, BringingTheScreenUpShowsTheWholeFrameAndOwesNothing) {
  dd::configure(copying_device());
  screen_.damage.add({0, 300, 1280, 301});  // left by an earlier frame
  ASSERT_EQ(screen_up(screen_), 0);
  dd::clear_calls();
  present();
  EXPECT_TRUE(dd::dirtyfb_calls().empty());
  paint_row(301, 0x00abcdefu);
  present();
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
}

TEST_F(DrmDamage, ScanOutDeviceIsAskedOnceAndThenLeftAloneUntilTheNextBringUp) {
  bring_up(false);
  present();
  EXPECT_TRUE(dd::dirtyfb_calls().empty()) << "nothing changed, nothing to ask";
  paint_row(5, 0x00ffffffu);
  EXPECT_EQ(on_screen(3, 5), 0xffffffu) << "scan-out memory shows at once";
  present();
  auto calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, ENOSYS);
  for (int i = 0; i < 3; ++i) {
    paint_row(6 + i, 0x00ff00ffu);
    present();
  }
  setdrmdisp(getdrmdisp());
  paint_row(20, 0x00ff00ffu);
  present();
  EXPECT_EQ(dd::dirtyfb_calls().size(), 1u);
  EXPECT_EQ(on_screen(3, 20), 0xff00ffu);

  {
    CaptureStdout quiet;
    fb_release(&screen_.fb);
  }
  screen_ = screen{};
  // The same descriptor, perhaps the same ids: a new device all the same.
  dd::configure(copying_device());
  ASSERT_EQ(screen_up(screen_), 0);
  dd::clear_calls();
  paint_row(0, 0x00123456u);
  present();
  calls = dd::dirtyfb_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, 0);
  EXPECT_EQ(on_screen(0, 0), 0x123456u);
}

TEST_F(DrmDamage, OtherRefusalsAreToldAgainAtTheNextPresent) {
  bring_up(true);
  dd::fail(dd::Req::DirtyFb, EACCES, 0, 1);
  paint_row(100, 0x00aa0000u);
  present();
  EXPECT_EQ(on_screen(0, 100), 0u);
  paint_row(200, 0x00bb0000u);
  present();
  EXPECT_EQ(on_screen(0, 100), 0xaa0000u);
  EXPECT_EQ(on_screen(0, 200), 0xbb0000u);
  ASSERT_EQ(dd::dirtyfb_calls().size(), 1u);  // the injected failure is not recorded as a call
  EXPECT_EQ(dd::dirtyfb_calls()[0].clips.size(), 2u);
}

// The way back from a game pages the new frame in while its shells run, so
// the first paint finds every page there; paging in must neither show nor
// owe anything, as the frame is still the one the owner sees.
TEST_F(DrmDamage, PagingTheFrameInReachesEveryPageAndNeitherShowsNorOwes) {
  bring_up(true);
  paint_row(719, 0x00abcdefu);
  present();
  dd::clear_calls();
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = static_cast<std::size_t>(screen_.fb.width) * screen_.fb.height * 4;
  const std::size_t pages = (bytes + page - 1) / page;
  auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(::mincore(screen_.fb.buffer, bytes, in.data()), 0) << std::strerror(errno);
    std::size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
  };
  ASSERT_LT(resident(), pages) << "a fresh frame starts paged out";
  screen_page_in(screen_);
  EXPECT_EQ(resident(), pages);
  EXPECT_TRUE(owed().empty());
  present();
  EXPECT_TRUE(dd::dirtyfb_calls().empty());
  EXPECT_EQ(on_screen(0, 719), 0xabcdefu);
  EXPECT_EQ(on_screen(0, 0), 0u);
  {
    CaptureStdout quiet;
    screen_down(screen_);
  }
  screen_page_in(screen_);  // a screen that is down has nothing to page in
}

TEST_F(DrmDamage, NoFrameNoDamage) {
  bring_up(true);
  paint_row(0, 1u);
  {
    CaptureStdout quiet;
    screen_down(screen_);
  }
  EXPECT_TRUE(owed().empty()) << "what was owed went with the frame";
  paint({0, 0, 10, 10}, 1u);
  EXPECT_TRUE(owed().empty());
  present();  // no frame: nothing to do
  EXPECT_EQ(dd::dirtyfb_calls().size(), 0u);
}

}  // namespace
}  // namespace zr::test
