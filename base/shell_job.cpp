/*
 * Runs /bin/sh -c with the inherited environment and keeps its pid, and wait() reaps it at most
 * once.
 */
#include "base/shell_job.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace zr {

shell_job::shell_job(const std::string& command) {
  char sh[] = "sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) pid_ = pid;
}

// The source is left at -1, so its destructor waits on nothing.
shell_job::shell_job(shell_job&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

int shell_job::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  // Cleared even when waitpid fails, so the destructor never waits on the same pid again.
  pid_ = -1;
  return got < 0 ? -1 : status;
}

}  // namespace zr
