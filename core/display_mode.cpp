#include "core/display_mode.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sys_path.h"
#include "display/drm_display.h"

void delay_ms(int32_t ms) {
  if (ms <= 0) return;  // no negative sleep
  // Not usleep(ms * 1000): the product wraps a 32-bit useconds_t past 71 minutes,
  // and usleep may refuse a second or more.
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void preinit() {
  setdrmdisp(getdrmdisp());
  // What the shell commands return is of no consequence here.
  [[maybe_unused]] int rc = std::system("sync &");
  const std::string drop = "echo 3 > " + zr::sys_path("/proc/sys/vm/drop_caches");
  rc = std::system(drop.c_str());
}

void logo_play() {
  const std::string video = zr::sys_path("/usr/local/share/zirurez/res/images/logo.mp4");
  if (access(video.c_str(), F_OK) != 0) {
    std::puts("----logo.mp4 file don't exists----");
    return;
  }
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd,
                "%s -x 1280 -y 720 -hide_banner -nostats -fs -vcodec h264 -autoexit \"%s\" ",
                zr::sys_path("/usr/bin/ffplay").c_str(), video.c_str());
  [[maybe_unused]] const int rc = std::system(cmd);
}
