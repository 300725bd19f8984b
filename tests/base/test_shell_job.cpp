// A shell started beside the program: its command has run once waited for,
// and no child is left behind whichever way the owner goes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "base/shell_job.h"
#include "tests/support/test_support.h"

namespace {

bool children_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

TEST(ShellJob, RunsTheCommandAndLeavesNoChildHoweverItsOwnerGoes) {
  zr::test::TempDir dir;
  const std::string file = dir.at("mode");
  {
    zr::shell_job job("echo 0 > '" + file + "'");
    ASSERT_TRUE(job.started());
    const int status = job.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(zr::test::read_file(file), "0\n");
    EXPECT_EQ(job.wait(), -1) << "waited for twice";
  }
  {
    zr::shell_job moved_from("exit 3");
    zr::shell_job job(std::move(moved_from));
    EXPECT_FALSE(moved_from.started());
    EXPECT_EQ(moved_from.wait(), -1);
    const int status = job.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  }
  { zr::shell_job never_waited("true"); }
  EXPECT_FALSE(children_left());
}

}  // namespace
