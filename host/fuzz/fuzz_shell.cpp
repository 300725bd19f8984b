#include "host/fuzz/fuzz_shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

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

// In place of the C library's: the program under test runs nothing. The
// fuzzer's own commands (the inner run of a -merge=1) do run.
extern "C" int system(const char* command) {
  if (!command) return 1;
  if (std::strstr(command, " -merge_inner=")) return zr::fuzz::run_in_shell(command);
  zr::fuzz::shell_commands().emplace_back(command);
  if (zr::fuzz::on_command()) zr::fuzz::on_command()(command);
  return 0;
}

