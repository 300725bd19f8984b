// Process entry of launcher mode: the frame, text output and the menu's
// pictures, then the launcher loop.
#include <cstdio>

#include "base/sys_path.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "image/processdisp.h"
#include "text/textdraw.h"

int main(int, char**) {
  if (initfb() != 0) {
    std::fputs("launcher: no frame buffer, nothing to show\n", stderr);
    return 1;
  }
  // Pages draw text from their first screen.
  init_text(getframe());
  const std::string images = zr::sys_path("/usr/share/zirurez/res/images/");
  // Missing or bad pictures are reported by the loader and draw nothing.
  load_image((images + "game_ground.png").c_str(), &game_ground_bmap, 0, 0, 1);
  for (int i = 0; i < 10; ++i) preloadinit(images.c_str(), i, &game_icon_bmap[i]);
  // The menu with game 0 highlighted.
  prepaint = 0;
  show_paint = 1;
  render(false);
  EventLoop(nullptr);
}
