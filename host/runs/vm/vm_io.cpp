/*
 * Prints result lines with the "@@VM " prefix, flushing each at once, and offers a millisecond
 * pause and a whole-file read.
 */
#include "host/runs/vm/vm_io.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace zr::vm {

void say(const std::string& line) {
  std::printf("@@VM %s\n", line.c_str());
  // Flushed per line so a reader on a pipe sees each line before the next step runs.
  std::fflush(stdout);
}

void check(const std::string& name, bool pass, const std::string& detail) {
  say("check " + name + (pass ? " pass" : " fail") + (detail.empty() ? "" : " " + detail));
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace zr::vm
