// A command run by the shell while its starter goes on, waited for when the
// starter needs it done, or when the owner goes: no child is left unreaped.
#pragma once

#include <sys/types.h>

#include <string>

namespace zr {

class shell_job {
 public:
  // Starts "/bin/sh -c command"; a start that fails leaves nothing to wait for.
  explicit shell_job(const std::string& command);
  ~shell_job() { wait(); }
  shell_job(shell_job&& other) noexcept;
  shell_job& operator=(shell_job&&) = delete;
  shell_job(const shell_job&) = delete;
  shell_job& operator=(const shell_job&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the shell to end; its status as waitpid gives it, or -1 when
  // it never started or was waited for already.
  int wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace zr
