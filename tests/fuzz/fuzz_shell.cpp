#include "tests/fuzz/fuzz_shell.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

using spawn_fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                         char* const[], char* const[]);

// The C library's posix_spawn, under the one this file puts in its place.
spawn_fn real_spawn() {
  static const auto real = reinterpret_cast<spawn_fn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  return real;
}

}  // namespace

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
  if (real_spawn()(&pid, sh, nullptr, nullptr, argv, environ) != 0) return -1;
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

// A command the program under test hands to the shell: recorded, and what
// the harness makes happen while it "runs".
void take(const char* command) {
  zr::fuzz::shell_commands().emplace_back(command);
  if (zr::fuzz::on_command()) zr::fuzz::on_command()(command);
}

// In place of the C library's: the program under test runs nothing; the
// fuzzer's own commands do.
extern "C" int system(const char* command) {
  if (!command) return 1;
  if (fuzzers_own(command)) return zr::fuzz::run_in_shell(command);
  take(command);
  return 0;
}

// A shell started to run beside the program ("/bin/sh -c command"): taken as
// system() takes it, its pid a child that has ended at once, so waiting for
// it works as for a real one. Any other program is started for real.
extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  const bool shell = std::strcmp(path, "/bin/sh") == 0 && argv[0] && argv[1] && std::strcmp(argv[1], "-c") == 0 &&
                     argv[2] && !fuzzers_own(argv[2]);
  if (!shell) return real_spawn()(pid, path, actions, attr, argv, envp);
  take(argv[2]);
  const pid_t child = ::vfork();
  if (child == 0) ::_exit(0);
  if (child < 0) return errno;
  if (pid) *pid = child;
  return 0;
}

