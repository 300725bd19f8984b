// zr_drm_snap STATE_FILE OUT.png: saves what a program running on the
// preloaded DRM double (ZR_DRMDOUBLE_STATE=STATE_FILE) shows on its primary
// plane. Exit status 0 on success, 1 when nothing is shown, 2 on bad use or
// when the PNG cannot be written.
#include <cstdio>

#include "drm_double.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STATE_FILE OUT.png\n", argv[0]);
    return 2;
  }
  auto frame = zr::drmdouble::read_state_file(argv[1]);
  if (!frame) {
    std::fprintf(stderr, "%s: no frame on the plane\n", argv[1]);
    return 1;
  }
  if (!zr::drmdouble::write_screen_png(*frame, argv[2])) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 2;
  }
  std::printf("%ux%u frame %u saved to %s\n", frame->width, frame->height, frame->fb_id, argv[2]);
  return 0;
}
