#include "base/sys_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct RootGuard {
  ~RootGuard() {
    unsetenv("ZIRUREZ_ROOT");
    zr::sys_root_reload();
  }
};

TEST(SysPath, UnsetRootLeavesPathsAsTheConsoleHasThem) {
  RootGuard guard;
  unsetenv("ZIRUREZ_ROOT");
  zr::sys_root_reload();
  EXPECT_EQ(zr::sys_path("/dev/dri/card0"), "/dev/dri/card0");
  EXPECT_EQ(zr::sys_path("/sdcard/zirurez/vididu.png"), "/sdcard/zirurez/vididu.png");
}

TEST(SysPath, RootIsPutInFrontWithOneSeparator) {
  RootGuard guard;
  setenv("ZIRUREZ_ROOT", "/tmp/stage/", 1);
  zr::sys_root_reload();
  EXPECT_EQ(zr::sys_root(), "/tmp/stage");
  EXPECT_EQ(zr::sys_path("/data/parameter"), "/tmp/stage/data/parameter");

  setenv("ZIRUREZ_ROOT", "/", 1);
  zr::sys_root_reload();
  EXPECT_EQ(zr::sys_path("/etc/version"), "/etc/version");

  setenv("ZIRUREZ_ROOT", "", 1);
  zr::sys_root_reload();
  EXPECT_EQ(zr::sys_path("/etc/version"), "/etc/version");
}

}  // namespace

#include "tests/support/test_support.h"

namespace {

TEST(TestSupport, CaptureCatchesPrintfAndStagedRootIsSeen) {
  zr::test::StagedRoot root;
  EXPECT_EQ(zr::sys_path("/data"), root.path() + "/data");
  zr::test::CaptureStdout out;
  std::printf("release fb %x \n", 0u);
  EXPECT_EQ(out.text(), "release fb 0 \n");
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Started again as a child by the test below: write the probed variable and leave.
const bool probe_child = [] {
  const char* out = std::getenv("ZR_PROBE_OUT");
  if (out == nullptr) return false;
  const char* v = std::getenv("ZR_PROBE");
  zr::test::write_file(out, std::string_view(v ? v : "(unset)"));
  _exit(0);
}();

TEST(TestSupport, SpawnedProgramSeesTheAddedEnvironment) {
  zr::test::TempDir dir;
  std::string out = dir.at("out.txt");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  pid_t pid = zr::test::spawn_program(self, {}, {"ZR_PROBE=staged", "ZR_PROBE_OUT=" + out});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(zr::test::read_file(out), "staged");
  EXPECT_EQ(std::getenv("ZR_PROBE"), nullptr);
}

}  // namespace
