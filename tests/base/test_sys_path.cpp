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
