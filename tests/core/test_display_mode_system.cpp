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
#include "tests/image/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Runs the program with its standard output and error going to files.
class Program {
 public:
  Program(const zr::test::TempDir& stage, bool with_double) : stage_(stage) {
    std::vector<std::string> env = {"ZIRUREZ_ROOT=" + stage.path()};
    if (with_double) {
      env.push_back("LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD);
      env.push_back("ZR_DRMDOUBLE_STATE=" + state());
      // Under the sanitizers the double comes before their runtime.
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                    ":verify_asan_link_order=0");
    }
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    const int out = ::open(stage.at("/out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(stage.at("/err.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::fflush(nullptr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    pid_ = zr::test::spawn_program(ZIRUREZ_UI, {}, env);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    for (int fd : {saved_out, saved_err, out, err}) ::close(fd);
  }
  ~Program() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string state() const { return stage_.at("/drm.state"); }
  std::string out() const { return zr::test::read_file(stage_.at("/out.log")); }
  // Under a cross build's emulator the shell that system() starts is a host
  // program: the dynamic loader then complains about the board's preload
  // library. Those lines are not the program's.
  std::string err() const {
    std::string all = zr::test::read_file(stage_.at("/err.log")), own;
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\n', at);
      end = end == std::string::npos ? all.size() : end + 1;
      if (all.compare(at, 14, "ERROR: ld.so: ") != 0) own.append(all, at, end - at);
      at = end;
    }
    return own;
  }

  bool running() {
    if (exited_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  // The exit status once the program has ended by itself within the time.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    if (!exited_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }

 private:
  const zr::test::TempDir& stage_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

// Polls until `done` holds or the program ends or time runs out.
template <typename Pred>
bool eventually(Program& p, Pred done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (!p.running()) return done();
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A frame word as the double reports it: X, the byte the display ignores, is 0.
uint32_t rgb_word(const unsigned char* c) {
  return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

class DisplayModeProgram : public testing::Test {
 protected:
  zr::test::TempDir stage;
  std::string picture = stage.at("/sdcard/zirurez/vididu.png");
  std::string drop = stage.at("/proc/sys/vm/drop_caches");
  void SetUp() override { ASSERT_TRUE(zr::test::make_dirs(stage.at("/proc/sys/vm"))); }
};

TEST_F(DisplayModeProgram, ShowsTheConvertedPictureOnThePlaneAndKeepsPresenting) {
  ASSERT_TRUE(zr::test::make_dirs(stage.at("/sdcard/zirurez")));
  const zr::test::Planes pic = zr::test::write_planes_png(
      picture, zr::test::make_planes(1280, 720, false), {PNG_COLOR_TYPE_RGB, 8});
  Program p(stage, true);
  std::optional<zr::drmdouble::ScreenFrame> frame;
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
  EXPECT_TRUE(eventually(p, shows_picture)) << p.out() << p.err();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->crtc_w, 1280u);
  EXPECT_EQ(frame->crtc_h, 720u);
  for (uint32_t y = 0; y < 720; ++y) {
    for (uint32_t x = 0; x < 1280; ++x) {
      const unsigned char* c = &pic.rgb[(y * 1280 + x) * 3];
      ASSERT_EQ(frame->pixel(x, y), rgb_word(c)) << x << "," << y;
    }
  }
  EXPECT_EQ(zr::test::read_file(drop), "3\n");
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err(), "");
}

TEST_F(DisplayModeProgram, WithoutThePictureStillReachesThePresentingLoop) {
  Program p(stage, true);
  const std::string failed = "load_image [" + picture + "] failed\n";
  ASSERT_TRUE(eventually(p, [&] { return p.err().find(failed) != std::string::npos; }))
      << p.out() << p.err();
  EXPECT_EQ(p.err(), picture + ": Unable to access file or file format unknown.\n" + failed);
  EXPECT_TRUE(zr::drmdouble::read_state_file(p.state()).has_value());
  EXPECT_EQ(zr::test::read_file(drop), "3\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(p.running());
}

TEST_F(DisplayModeProgram, WithoutADeviceExitsWithZeroAndPreparesNothing) {
  Program p(stage, false);  // no double: the staged root has no device node
  EXPECT_EQ(p.wait_exit(20s), std::optional<int>(0));
  EXPECT_NE(p.out().find("fb_init failed.\n"), std::string::npos) << p.out();
  EXPECT_FALSE(zr::test::file_exists(drop));
}

}  // namespace
