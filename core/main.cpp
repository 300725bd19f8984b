// Process entry: display mode. Brings the frame up, shows the SD card's
// picture on the whole screen and keeps presenting it.
#include <unistd.h>

#include <cstdio>

#include "core/display_mode.h"
#include "base/sys_path.h"
#include "facade/drawing.h"

int main(int, char**) {
  // The board's log is a file or a pipe: every line must be out as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (initfb() != 0) return 0;
  preinit();
  // A missing picture is reported by the loader; the empty record draws nothing.
  bmap bg_bmap{};
  load_fullscreen_image(zr::sys_path("/sdcard/zirurez/vididu.png").c_str(), &bg_bmap);
  drawfullscreen(&bg_bmap);
  displayframe();
  for (;;) {
    displayframe();
    usleep(5000);
  }
}
