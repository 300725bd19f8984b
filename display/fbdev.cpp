// fbdev helpers for a back end built on the same frame record.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sys_path.h"
#include "display/fb_display.h"

// Index 0 or 1 picks the upper or lower half of a double-height buffer: with yres 600, index 1
// pans to yoffset 600. A failed pan is only printed; displayed is still updated and 0 returned.
int set_displayed_framebuffer(fb_info* fb, unsigned index) {
  if (!fb || index > 1) return -1;
  fb->var.yoffset = index * fb->var.yres;
  if (ioctl(fb->fd, FBIOPAN_DISPLAY, &fb->var) < 0) std::fputs("active fb swap failed\n", stderr);
  fb->displayed = static_cast<int32_t>(index);
  return 0;
}

// The path comes from the argument, then FRAMEBUFFER, then the sys_path default; the local string
// keeps that default alive until open has read it. Returns -1 after printing the reason.
int openFB(const char* path) {
  std::string fallback;
  if (!path) path = std::getenv("FRAMEBUFFER");
  if (!path) {
    fallback = zr::sys_path("/dev/fb0");
    path = fallback.c_str();
  }
  int fd = open(path, O_RDWR);
  if (fd < 0) {
    std::fprintf(stderr, "open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  return fd;
}

void closeFB(int fd) { close(fd); }

namespace {

// Screen information is needed to draw at all; without it there is no way on.
void screen_ioctl_or_exit(int fd, unsigned long request, void* arg, const char* name) {
  // Any nonzero result from ioctl counts as failure here.
  if (ioctl(fd, request, arg) != 0) {
    std::fprintf(stderr, "ioctl %s: %s\n", name, std::strerror(errno));
    std::exit(1);
  }
}

}  // namespace

void getVarScreenInfo(int fd, fb_var_screeninfo* var) {
  screen_ioctl_or_exit(fd, FBIOGET_VSCREENINFO, var, "FBIOGET_VSCREENINFO");
}

void setVarScreenInfo(int fd, fb_var_screeninfo* var) {
  screen_ioctl_or_exit(fd, FBIOPUT_VSCREENINFO, var, "FBIOPUT_VSCREENINFO");
}

void getFixScreenInfo(int fd, fb_fix_screeninfo* fix) {
  screen_ioctl_or_exit(fd, FBIOGET_FSCREENINFO, fix, "FBIOGET_FSCREENINFO");
}
