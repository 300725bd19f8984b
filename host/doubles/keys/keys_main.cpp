// zr_keys ROOT [SCRIPT_FILE|-]: makes the evdev nodes ROOT/dev/input/event0
// to event5 (named pipes; one already there is taken over), runs the key
// script in SCRIPT_FILE, then the lines that come on standard input (with
// "-" or nothing, only those), and keeps the devices until a line says
// "end", standard input ends, or SIGINT, SIGTERM or SIGHUP arrives; then it
// removes them. The nodes are made in slot order, each once its write end is
// held: when event5 is there, all are. Exit status 0, 1 when a node cannot
// be made or a line fails, 2 on bad use.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "host/doubles/keys/key_script.h"

namespace {

using zr::keys::kSlots;

// What the signal handler removes: a node left without a writer would hold
// the launcher's next blocking open forever.
char node_paths[kSlots][PATH_MAX];
volatile sig_atomic_t held[kSlots];

void remove_nodes_and_die(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (held[i]) ::unlink(node_paths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void note_held(const zr::keys::key_devices& devices) {
  for (int i = 0; i < kSlots; ++i) held[i] = devices.present(i);
}

// Runs the lines of `in`; false when one fails.
bool run_lines(zr::keys::key_devices& devices, std::istream& in, zr::keys::script_state& state) {
  for (std::string line; !state.ended && std::getline(in, line);) {
    const bool ok =
        zr::keys::run_script_line(devices, line, state, zr::keys::script_pace::real_time);
    note_held(devices);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: zr_keys ROOT [SCRIPT_FILE|-]\n", stderr);
    return 2;
  }
  const bool from_file = argc == 3 && std::strcmp(argv[2], "-") != 0;
  std::ifstream file;
  if (from_file) {
    file.open(argv[2]);
    if (!file) {
      std::fprintf(stderr, "zr_keys: cannot read %s\n", argv[2]);
      return 1;
    }
  }

  zr::keys::key_devices devices(argv[1]);
  for (int i = 0; i < kSlots; ++i) {
    const std::string path = devices.node_path(i);
    if (path.size() >= PATH_MAX) {
      std::fprintf(stderr, "zr_keys: %s: path too long\n", path.c_str());
      return 1;
    }
    std::memcpy(node_paths[i], path.c_str(), path.size() + 1);
  }
  struct sigaction sa {};
  sa.sa_handler = remove_nodes_and_die;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);

  for (int i = 0; i < kSlots; ++i) {
    const bool made = devices.add(i);
    note_held(devices);
    if (!made) {
      std::fprintf(stderr, "zr_keys: cannot make %s\n", node_paths[i]);
      return 1;
    }
  }

  zr::keys::script_state state;
  if (from_file && !run_lines(devices, file, state)) {
    std::fprintf(stderr, "zr_keys: %s: %s\n", argv[2], state.error.c_str());
    return 1;
  }
  state.line = 0;  // standard input counts its own lines
  if (!run_lines(devices, std::cin, state)) {
    std::fprintf(stderr, "zr_keys: standard input: %s\n", state.error.c_str());
    return 1;
  }
  return 0;
}
