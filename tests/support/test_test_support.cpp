// The helpers themselves: captured output, a staged root the path module
// sees, and a spawned program's added environment.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/sys_path.h"

namespace {

// StagedRoot makes sys_path resolve under its own directory, so "/data" becomes root.path() +
// "/data". CaptureStdout has to catch output written through C stdio by printf.
TEST(TestSupport, CaptureCatchesPrintfAndStagedRootIsSeen) {
  zr::test::StagedRoot root;
  EXPECT_EQ(zr::sys_path("/data"), root.path() + "/data");
  zr::test::CaptureStdout out;
  std::printf("release fb %x \n", 0u);
  EXPECT_EQ(out.text(), "release fb 0 \n");
}

TEST(TestSupport, EnvVarAndStagedRootPutBackWhatWasThere) {
  // Each EnvVar puts back the value, or the absence, it found when made. Inner ones end first, so
  // the outer "outer" is seen again afterwards.
  zr::test::EnvVar outer("ZR_PROBE", "outer");
  {
    // Giving std::nullopt unsets the variable, as getenv returning nullptr shows.
    zr::test::EnvVar unset("ZR_PROBE", std::nullopt);
    EXPECT_EQ(std::getenv("ZR_PROBE"), nullptr);
    zr::test::EnvVar set("ZR_PROBE", "inner");
    EXPECT_STREQ(std::getenv("ZR_PROBE"), "inner");
  }
  EXPECT_STREQ(std::getenv("ZR_PROBE"), "outer");

  {
    // A StagedRoot made and destroyed inside leaves ZIRUREZ_ROOT, and what sys_root reports, as
    // they were before it.
    zr::test::EnvVar root("ZIRUREZ_ROOT", "/tmp/outer");
    { zr::test::StagedRoot staged; }
    EXPECT_STREQ(std::getenv("ZIRUREZ_ROOT"), "/tmp/outer");
    EXPECT_EQ(zr::sys_root(), "/tmp/outer");
  }
}

// Started again as a child by the test below: write the probed variable and leave.
const bool probe_child = [] {
  // This runs during static initialization, before any test. In the parent ZR_PROBE_OUT is unset,
  // so it returns false. In the spawned copy it writes ZR_PROBE, or "(unset)", and leaves through
  // _exit, so that copy runs no tests.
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
  // readlink writes no terminator. The zeroed buffer and the size less one keep the path
  // terminated.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The extra entries reach only the child. The final check shows the parent still has no
  // ZR_PROBE.
  pid_t pid = zr::test::spawn_program(self, {}, {"ZR_PROBE=staged", "ZR_PROBE_OUT=" + out});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(zr::test::read_file(out), "staged");
  EXPECT_EQ(std::getenv("ZR_PROBE"), nullptr);
}

}  // namespace
