#include "tests/fuzz/fuzz_shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace zr::fuzz {

std::vector<std::string>& shell_commands() {
  static std::vector<std::string> commands;
  return commands;
}

std::function<void(const std::string&)>& on_command() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

int run_in_shell(const std::string& command) {
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(command.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace zr::fuzz

namespace {

// The fuzzer's own commands (the inner run of a -merge=1): this program run
// again, by the name it was started with. A game's command starts with the
// staged front end's path, whatever its file's name holds.
bool fuzzers_own(const char* command) {
  static const std::string self = [] {
    std::ifstream in("/proc/self/cmdline");
    std::string first;
    std::getline(in, first, '\0');
    return first;
  }();
  return !self.empty() && std::strncmp(command, self.c_str(), self.size()) == 0 && command[self.size()] == ' ';
}

}  // namespace

// In place of the C library's: the program under test runs nothing; the
// fuzzer's own commands do.
extern "C" int system(const char* command) {
  if (!command) return 1;
  if (fuzzers_own(command)) return zr::fuzz::run_in_shell(command);
  zr::fuzz::shell_commands().emplace_back(command);
  if (zr::fuzz::on_command()) zr::fuzz::on_command()(command);
  return 0;
}

