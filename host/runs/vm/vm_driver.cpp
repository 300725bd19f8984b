// zr_vm_driver: runs one scenario script (format in vm_script.cpp) against the
// launcher program in one of two places:
//
//   zr_vm_driver guest SCRIPT UNIT
//     inside the VM (built for armhf), as a service of its own that systemd
//     starts before UNIT, the launcher's service: keys through uinput devices
//     (real evdev nodes, the kernel's own autorepeat and hot-plug uevents),
//     made before it tells systemd it is ready; the launcher the one systemd
//     started, found in the unit's control group; the SD card inserted and
//     removed by the runner on the host through the qemu monitor and mounted
//     on /sdcard when the kernel announces it, tones captured from the
//     snd-aloop loopback. It speaks to the runner on standard input and
//     output (the serial line): lines "@@VM ..." out, "ok" back.
//
//   zr_vm_driver host ROOT SCRIPT LAUNCHER SHOTS
//     on the PC, the same script on the staged console root ROOT, starting
//     LAUNCHER itself (and again after a kill, as its service would): keys
//     through the named-pipe nodes of host/doubles/keys, uevents in a network
//     namespace of its own, the card as a folder renamed into place, the
//     screen read from the DRM double's state file (ROOT/drm.state, a device
//     that needs DIRTYFB as virtio-gpu does) and saved as SHOTS/NAME.ppm.
//     The launcher's environment (LD_PRELOAD of the double, ALSA) comes from
//     this program's own.
//
//   zr_vm_driver pad-wav FILE SECONDS
//     appends SECONDS of silence to the tone FILE, in place, before it is
//     staged for the VM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/runs/vm/vm_guest.h"
#include "host/runs/vm/vm_host.h"
#include "host/runs/vm/vm_tone.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  ::signal(SIGPIPE, SIG_IGN);
  if (mode == "guest" && argc == 4) return zr::vm::guest_main(argv[2], argv[3]);
  if (mode == "pad-wav" && argc == 4) return zr::vm::pad_wav(argv[2], std::atof(argv[3]));
  if (mode == "host" && argc == 6) return zr::vm::host_main(argv[2], argv[3], argv[4], argv[5]);
  std::fputs("usage: zr_vm_driver guest SCRIPT UNIT | host ROOT SCRIPT LAUNCHER SHOTS\n", stderr);
  return 2;
}
