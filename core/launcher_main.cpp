// Process entry of launcher mode. Start-up, in this order: the frame; the
// menu's pictures, loading on the other cores while text output is bound to
// the frame; the uevent socket, bound before the slot is looked at so that
// no card change falls between the two; the card already in the slot, with
// the factory route for a card holding the test marker; the first screen
// (the menu with game 0 highlighted, the prompt or the page), which loads
// on this core too until the pictures it shows are there; the rest of the
// pictures on every core behind it, and the picture cache brought up to
// date; the hot-plug monitor on the socket; the loop, where a screen waits
// for any picture it shows that is still loading.
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/sys_path.h"
#include "core/card_news.h"
#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "facade/drawing.h"
#include "image/picture_cache.h"
#include "pages/outside_program.h"
#include "service/service_notify.h"
#include "threads/threading.h"

int main(int, char**) {
  // A game runs inside this process's shell call, so what the launcher keeps
  // resident is taken from the game. Decoding a picture takes buffers of
  // megabytes for a moment: with a fixed threshold each goes back to the
  // system when freed. The C library's own threshold rises to the size of a
  // large buffer once it is freed (up to 512 KiB on the board, 32 MiB on a
  // 64-bit PC), and buffers under it come from the heap and stay resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The board's log is a file or a pipe: every line must be out as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (initfb() != 0) {
    std::fputs("launcher: no frame buffer, nothing to show\n", stderr);
    return 1;
  }
  // The menu's pictures load on the other cores while text is set up.
  start_menu_pictures(zr::sys_path("/usr/share/zirurez/res/images/"), zr::picture_cache_folder(),
                      getframe()->width, getframe()->height);
  // Pages draw text from their first screen.
  init_text(getframe());
  set_screen_back([] { render_after_program(launcher); });

  zr::unique_fd uevents = open_uevent_socket();
  if (sdcard_check()) {
    launcher.sdCardExist = true;
    // A factory card: the system information page, then the key test.
    if (sdcard_file_check()) switch_page(&testmode_page, nullptr);
  }
  // The first screen is that of whoever gets the first key: the page or the
  // prompt, not the menu for as long as the first wait lasts.
  sd_card_follow(launcher, read_card_news());
  render(launcher);
  // The start is done when the owner sees the first screen.
  zr::service_ready();
  keep_menu_pictures();

  // Runs for the life of the process on the socket, which it takes over.
  static int monitor_socket = -1;
  if (uevents.valid()) {
    monitor_socket = uevents.get();
    if (zr::sthread_create(input_monitor_thread, &monitor_socket)) {
      uevents.release();
    } else {
      std::printf("input monitor not started: %s\n", std::strerror(errno));
    }
  }
  EventLoop(nullptr);
}
