/*
 * Checks how sys_path puts the ZIRUREZ_ROOT variable in front of console paths, and which root
 * values leave a path unchanged.
 */
#include "base/sys_path.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

TEST(SysPath, UnsetRootLeavesPathsAsTheConsoleHasThem) {
  zr::test::EnvVar root("ZIRUREZ_ROOT", std::nullopt);
  EXPECT_EQ(zr::sys_path("/dev/dri/card0"), "/dev/dri/card0");
  EXPECT_EQ(zr::sys_path("/sdcard/zirurez/vididu.png"), "/sdcard/zirurez/vididu.png");
}

TEST(SysPath, RootIsPutInFrontWithOneSeparator) {
  zr::test::EnvVar root("ZIRUREZ_ROOT", std::nullopt);
  setenv("ZIRUREZ_ROOT", "/tmp/stage/", 1);
  // The root's trailing slash is dropped, so "/tmp/stage/" and "/data/parameter" join with one
  // separator. A root of "/" or "" adds nothing.
  EXPECT_EQ(zr::sys_root(), "/tmp/stage");
  EXPECT_EQ(zr::sys_path("/data/parameter"), "/tmp/stage/data/parameter");

  setenv("ZIRUREZ_ROOT", "/", 1);
  EXPECT_EQ(zr::sys_path("/etc/version"), "/etc/version");

  setenv("ZIRUREZ_ROOT", "", 1);
  EXPECT_EQ(zr::sys_path("/etc/version"), "/etc/version");
}

}  // namespace
