// The pieces of zr_vm_driver (vm_driver.cpp has the modes): the place a
// scenario runs in, the script, the launcher's process, the tone files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "sound/wav_parser.h"

namespace zr::vm {

// Key device slots the script may use, 0 to kDevices - 1.
inline constexpr int kDevices = 6;

// ------------------------------------------------ vm_script.cpp

// A line "@@VM LINE" on standard output: a result, a log line or (in the VM)
// a request to the runner.
void say(const std::string& line);
// "@@VM check NAME pass|fail [DETAIL]".
void check(const std::string& name, bool pass, const std::string& detail = "");
void sleep_ms(int ms);
// The whole file; empty when it cannot be read.
std::string read_text(const std::string& path);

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

// ------------------------------------------------ vm_process.cpp

// Forks and runs `program`, its output to `log` (appended, or from empty); a
// signal that ends this program kills it too.
pid_t start_launcher(const std::string& program, const std::string& log, bool append);
// True once the launcher has sat in its wait for keys for three looks in a row.
bool wait_idle(pid_t pid, std::chrono::milliseconds limit);
// Seconds on the monotonic clock since `from`.
double seconds_since(std::chrono::steady_clock::time_point from);

// ------------------------------------------------ vm_tone.cpp

// A tone file as the player reads it: the plain header through sound/'s
// parser, then the data chunk's bytes (fewer where the file ends early).
struct tone_file {
  wav_container wav{};
  std::string data;
};
bool read_tone(const std::string& path, tone_file& out);
// `seconds` of silence appended to the tone's data, the header's lengths
// kept right. 0, or 1 when the file is not a tone or cannot be written.
int pad_wav(const std::string& path, double seconds);

// ------------------------------------------------ the modes

// vm_guest.cpp: in the VM, started by the service manager; `unit` is the
// launcher's service.
int guest_main(const std::string& script, const std::string& unit);
// vm_host.cpp: on the PC.
int host_main(const std::string& root, const std::string& script, const std::string& launcher,
              const std::string& shots);

}  // namespace zr::vm
