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

// Where the scenario runs: keys, the card, the screen, tones.
class place {
 public:
  virtual ~place() = default;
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

// Runs SCRIPT in `where`, starting LAUNCHER (its output to LOG) once the
// script's first devices are there. 0 when every line went through.
int run(place& where, const std::string& script, const std::string& launcher, const std::string& log);

// ------------------------------------------------ vm_process.cpp

// Forks and runs `program`, its output to `log`; a signal that ends this
// program kills it too.
pid_t start_launcher(const std::string& program, const std::string& log);
bool running(pid_t pid);
// True once the launcher has sat in its wait for keys for three looks in a row.
bool wait_idle(pid_t pid, std::chrono::milliseconds limit);
void stop_launcher(pid_t pid);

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

// vm_guest.cpp: in the VM; never returns (PID 1 must not exit).
[[noreturn]] void guest_main(const std::string& script, const std::string& launcher);
// vm_host.cpp: on the PC.
int host_main(const std::string& root, const std::string& script, const std::string& launcher,
              const std::string& shots);

}  // namespace zr::vm
