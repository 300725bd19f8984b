// Process entry of launcher mode. Start-up, in this order: the frame; text
// output bound to it; the menu's pictures; the card already in the slot (no
// uevent tells of it), with the factory route for a card holding the test
// marker; the first screen (the menu with game 0 highlighted, the prompt or
// the page); the hot-plug monitor; the loop.
#include <cstdio>
#include <string>

#include "base/sys_path.h"
#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "image/processdisp.h"
#include "text/textdraw.h"
#include "threads/threading.h"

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
  prepaint = 0;
  show_paint = 1;
  if (sdcard_check()) {
    sdCardExist = 1;
    // A factory card: the system information page, then the key test.
    if (sdcard_file_check()) switch_page(&testmode_page, nullptr);
  }
  // The first screen is that of whoever gets the first key: the page or the
  // prompt, not the menu for as long as the first wait lasts.
  sd_card_follow();
  render(false);

  // Runs for the life of the process; it ends early only without a socket.
  if (!zr::sthread_create(input_monitor_thread, nullptr)) std::puts("input monitor not started");
  EventLoop(nullptr);
}
