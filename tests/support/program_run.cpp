/*
 * Runs a console program as a child with its own environment and log files, and follows it until
 * it exits. The constructor points this process's descriptors 1 and 2 at the log files only for
 * the moment of the spawn, so the child inherits them. running() reaps the child without blocking
 * and keeps its status, which wait_exit and the destructor rely on.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"

namespace zr::test {

Program::Program(const std::string& program, const std::string& root, const Options& options)
    : root_(root) {
  std::vector<std::string> env = {"ZIRUREZ_ROOT=" + root};
  if (options.with_double) {
    env.push_back("LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD);
    env.push_back("ZR_DRMDOUBLE_STATE=" + state());
    if (options.copying_display) env.push_back("ZR_DRMDOUBLE_DIRTYFB=1");
    // Under the sanitizers the double comes before their runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Any options already set are kept and one more is appended.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  }
  // Caller entries come last. In a native run, where they enter the environment in order, a
  // caller's NAME replaces one set above.
  env.insert(env.end(), options.env.begin(), options.env.end());
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  // O_CLOEXEC keeps these two descriptors out of the child, which gets the files only through the
  // dup2 copies on 1 and 2.
  const int out = ::open((root + "/out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open((root + "/err.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Output this process has buffered is flushed first, so it reaches the real stdout and stderr
  // rather than the child's logs.
  std::fflush(nullptr);
  ::dup2(out, 1);
  ::dup2(err, 2);
  pid_ = spawn_program(program, {}, env);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  for (int fd : {saved_out, saved_err, out, err}) ::close(fd);
}

Program::~Program() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string Program::out() const { return read_file(root_ + "/out.log"); }

std::string Program::err() const {
  std::string all = read_file(root_ + "/err.log"), own;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    end = end == std::string::npos ? all.size() : end + 1;
    // Drops whole lines that start with the 14-character loader prefix. A last line without a
    // newline is kept or dropped the same way.
    if (all.compare(at, 14, "ERROR: ld.so: ") != 0) own.append(all, at, end - at);
    at = end;
  }
  return own;
}

bool Program::running() {
  if (exited_ || pid_ < 0) return false;
  // Once reaped, the pid is never waited on again, and status_ keeps what waitpid returned.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < end) poll_pause();
  // Gives nullopt both when time ran out and when a signal ended the program.
  if (!exited_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

void poll_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace zr::test
