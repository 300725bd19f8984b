// The scenario script (format in vm_script.cpp) and the place it runs in: the
// launcher, keys, the card, the screen, tones. vm_guest.cpp and vm_host.cpp
// are the two places.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zr::vm {

// Key device slots the script may use, 0 to kDevices - 1.
inline constexpr int kDevices = 6;

// Where the scenario runs: the launcher, keys, the card, the screen, tones.
class place {
 public:
  virtual ~place() = default;
  // The launcher, once the script's first devices are there: started (PC), or
  // left to the service manager to start and found (VM). Its pid, or -1.
  virtual pid_t bring_up() = 0;
  // Whether the launcher process `pid` is still there.
  virtual bool running(pid_t pid) = 0;
  // The launcher sent `sig` (SIGKILL: a crash; SIGSTOP: a hang, which its
  // service's watchdog ends) and back with the menu, as its service brings it
  // back: NAME's checks (in the VM, within `limit_ms`). The new pid, or -1.
  virtual pid_t kill_launcher(const std::string& name, int sig, int limit_ms) = 0;
  // The display taken away and the launcher killed: its service starts it
  // again and again, each start failing, until its start limit stops it (in
  // the VM, within `limit_ms`); then the display is given back and the
  // launcher started by hand, as the owner would. The new pid, or -1.
  virtual pid_t no_display(const std::string& name, int limit_ms) = 0;
  virtual void stop_launcher(pid_t) {}
  virtual bool add(int dev, bool repeat) = 0;
  virtual bool remove(int dev) = 0;
  virtual bool key(int dev, uint16_t code, int32_t value) = 0;
  virtual bool card(bool insert) = 0;
  virtual void shot(const std::string& name, const std::string& same_as) = 0;
  virtual void tone(const std::string& name, const std::string& file, int dev, uint16_t code) = 0;
  // The console's root, prefixed to the script's paths; empty in the VM.
  virtual std::string root() const = 0;
  // After the last line: what the place itself saw.
  virtual void finish() {}
  virtual void hold(int dev, uint16_t code, int ms);
  pid_t launcher = -1;
};

// Runs SCRIPT in `where`. 0 when every line went through.
int run(place& where, const std::string& script);

}  // namespace zr::vm
