#include "core/display_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(Tick, DifferenceAcrossTheWrapIsTheElapsedTime) {
  // 4,294,967.2 s is 200 ms before the 32-bit millisecond count wraps.
  const timespec before{4294967, 100000000};
  const timespec after{4294968, 300000000};
  EXPECT_GT(tick_of(before), tick_of(after));
  EXPECT_EQ(tick_of(after) - tick_of(before), 1200u);
  // A clock read far into the 32-bit seconds range (a board up for decades, or
  // a 32-bit time_t near its end) still steps by the elapsed milliseconds.
  const timespec late{2147483000, 999000000};
  const timespec later{2147483001, 4000000};
  EXPECT_EQ(tick_of(later) - tick_of(late), 5u);
}

TEST(Tick, FollowsTheMonotonicClockInMilliseconds) {
  const uint32_t t0 = GetTickCount();
  delay_ms(40);
  const uint32_t elapsed = GetTickCount() - t0;
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 5000u);
  // Nothing to wait for: back without sleeping a whole tick's worth of anything.
  const uint32_t t1 = GetTickCount();
  delay_ms(0);
  delay_ms(-5);
  EXPECT_LT(GetTickCount() - t1, 1000u);
}

class LogoPlay : public testing::Test {
 protected:
  zr::test::StagedRoot root;
  std::string log = root.at("/player.log");
  void SetUp() override {
    // A player that notes its arguments, one a line.
    ASSERT_TRUE(
        zr::test::write_file(root.at("/usr/bin/ffplay"),
                             "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + log + "\n"));
    ASSERT_EQ(chmod(root.at("/usr/bin/ffplay").c_str(), 0755), 0);
  }
};

TEST_F(LogoPlay, MissingVideoStartsNoPlayer) {
  zr::test::CaptureStdout out;
  logo_play();
  EXPECT_EQ(out.text(), "----logo.mp4 file don't exists----\n");
  EXPECT_FALSE(zr::test::file_exists(log));
}

TEST_F(LogoPlay, PlaysTheVideoFullScreenAndWaitsForThePlayer) {
  const std::string video = root.at("/usr/local/share/zirurez/res/images/logo.mp4");
  ASSERT_TRUE(zr::test::write_file(video, "not really a video"));
  logo_play();
  EXPECT_EQ(
      zr::test::read_file(log),
      "-x\n1280\n-y\n720\n-hide_banner\n-nostats\n-fs\n-vcodec\nh264\n-autoexit\n" + video + "\n");
}

}  // namespace
