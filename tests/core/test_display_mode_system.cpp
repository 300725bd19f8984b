// The real display-mode program on the preloaded DRM device double, with a
// staged console root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "drm_double.h"
#include "tests/support/program_run.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

using zr::test::eventually;

class Program : public zr::test::Program {
 public:
  // Runs the ZIRUREZ_UI program on the staged root, and the only choice a test makes is whether
  // the DRM device double is preloaded.
  Program(const zr::test::TempDir& stage, bool with_double)
      : zr::test::Program(ZIRUREZ_UI, stage.path(), options(with_double)) {}

 private:
  static Options options(bool with_double) {
    Options o;
    o.with_double = with_double;
    return o;
  }
};

// A frame word as the double reports it: X, the byte the display ignores, is 0.
uint32_t rgb_word(const unsigned char* c) {
  // Packs R, G, B into 0x00RRGGBB so it can be compared with frame->pixel; for example bytes
  // {0x12, 0x34, 0x56} give 0x00123456.
  return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

class DisplayModeProgram : public testing::Test {
 protected:
  zr::test::TempDir stage;
  std::string picture = stage.at("/sdcard/zirurez/vididu.png");
  std::string drop = stage.at("/proc/sys/vm/drop_caches");
  // Only the directory is made, so drop_caches exists afterwards only if the program wrote it.
  void SetUp() override { ASSERT_TRUE(zr::test::make_dirs(stage.at("/proc/sys/vm"))); }
};

TEST_F(DisplayModeProgram, ShowsTheConvertedPictureOnThePlaneAndKeepsPresenting) {
  ASSERT_TRUE(zr::test::make_dirs(stage.at("/sdcard/zirurez")));
  // pic.rgb holds 3 bytes per pixel, row by row, so pixel (x, y) starts at byte (y * 1280 + x) *
  // 3; at (1, 1) that is 3843.
  const zr::test::Planes pic = zr::test::write_planes_png(
      picture, zr::test::make_planes(1280, 720, false), {PNG_COLOR_TYPE_RGB, 8});
  Program p(stage, true);
  std::optional<zr::drmdouble::ScreenFrame> frame;
  // Stops at the first mismatch, so each poll against a half-written frame costs little.
  auto whole_picture = [&] {
    for (uint32_t y = 0; y < 720; ++y)
      for (uint32_t x = 0; x < 1280; ++x)
        if (frame->pixel(x, y) != rgb_word(&pic.rgb[(y * 1280 + x) * 3])) return false;
    return true;
  };
  // Read until the copy has ended: a copy need not write the frame in order,
  // so its last pixel alone does not tell.
  auto shows_picture = [&] {
    frame = zr::drmdouble::read_state_file(p.state());
    return frame && frame->width == 1280 && frame->height == 720 && whole_picture();
  };
  // eventually keeps re-reading the state file while the program runs, and prints its output if
  // the picture never appears.
  EXPECT_TRUE(eventually(p, shows_picture)) << p.out() << p.err();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->crtc_w, 1280u);
  EXPECT_EQ(frame->crtc_h, 720u);
  // Checks again pixel by pixel with ASSERT, so a failure names the first pixel that differs.
  for (uint32_t y = 0; y < 720; ++y) {
    for (uint32_t x = 0; x < 1280; ++x) {
      const unsigned char* c = &pic.rgb[(y * 1280 + x) * 3];
      ASSERT_EQ(frame->pixel(x, y), rgb_word(c)) << x << "," << y;
    }
  }
  // The cache drop is written as "3\n" once the picture is up.
  EXPECT_EQ(zr::test::read_file(drop), "3\n");
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err(), "");
}

TEST_F(DisplayModeProgram, WithoutThePictureStillReachesThePresentingLoop) {
  Program p(stage, true);
  const std::string failed = "load_image [" + picture + "] failed\n";
  ASSERT_TRUE(eventually(p, [&] { return p.err().find(failed) != std::string::npos; }))
      << p.out() << p.err();
  // stderr holds exactly the loader's message and then the program's own failure line.
  EXPECT_EQ(p.err(), picture + ": Unable to access file or file format unknown.\n" + failed);
  EXPECT_TRUE(zr::drmdouble::read_state_file(p.state()).has_value());
  EXPECT_EQ(zr::test::read_file(drop), "3\n");
  // Waits, so that staying alive shows the loop carries on after the failed load.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(p.running());
}

TEST_F(DisplayModeProgram, WithoutADeviceExitsWithZeroAndPreparesNothing) {
  Program p(stage, false);  // no double: the staged root has no device node
  // Exits with 0 even though fb_init failed, and drop_caches is never written.
  EXPECT_EQ(p.wait_exit(20s), std::optional<int>(0));
  EXPECT_NE(p.out().find("fb_init failed.\n"), std::string::npos) << p.out();
  EXPECT_FALSE(zr::test::file_exists(drop));
}

}  // namespace
