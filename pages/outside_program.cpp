#include "pages/outside_program.h"

#include <cstdlib>
#include <utility>

#include "base/shell_job.h"
#include "base/sys_path.h"
#include "display/screen.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "service/watchdog_keeper.h"
#include "sound/keytone.h"

namespace {

std::function<void()>& screen_back() {
  static std::function<void()> paint;
  return paint;
}

}  // namespace

void run_shell(const std::string& command) {
  [[maybe_unused]] const int rc = std::system(command.c_str());
}

void set_screen_back(std::function<void()> paint) { screen_back() = std::move(paint); }

void run_outside_program(const outside_program& program) {
  disablekey = 1;
  keyboard_reinit();
  keytone_exit();
  gr_color(255, 255, 255, 255);
  drawcolor(0xff000000);
  // A device that keeps its own copy of the screen shows the black only once told.
  displayframe();
  const std::string key_mode = zr::sys_path(kKeyModeControl);
  if (program.other_key_mode) run_shell("echo 3 > " + key_mode);
  if (program.before) program.before();
  {
    // The loop waits for the game, which may run for hours: the game is its work.
    const zr::watchdog_keeper alive;
    run_shell(program.command);
  }
  if (program.ended) program.ended();
  // The game had the display: it is taken down first, as a child started
  // while the device is open may hold it for a moment after its start, and
  // the device's next opener would then not be its master. The owner's
  // writes then head for the card at once, and the key mode goes back; the
  // display comes up again while both shells run. Whatever draws next asks
  // the screen for its frame, so nothing is bound again.
  deinitfb();
  zr::shell_job sync("sync &");
  if (program.restore) program.restore();
  zr::shell_job normal_keys("echo 0 > " + key_mode);
  initfb();
  // The new frame's pages are mapped while the shells run, not in the paint.
  zr::screen_page_in(g_screen);
  sync.wait();
  normal_keys.wait();
  keyboard_init();
  // A key still held when the game ended says its release now, and a pad
  // may have sent records in the other key mode: both meant for the game.
  keyboard_discard_pending();
  // The devices are open: from the first frame on, every key is kept.
  if (screen_back()) screen_back()();
  run_shell("echo 3 > " + zr::sys_path("/proc/sys/vm/drop_caches"));
  disablekey = 0;
}
