#include "core/display_mode.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sys_path.h"
#include "display/drm_display.h"

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

void delay_ms(int32_t ms) {
  if (ms <= 0) return;  // usleep takes no negative count
  usleep(static_cast<useconds_t>(ms) * 1000u);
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
