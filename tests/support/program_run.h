// One of the console's programs as a child process on a staged root, with
// its standard output and error in files under the root, and optionally the
// DRM device double preloaded with its state in "<root>/drm.state".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zr::test {

class Program {
 public:
  struct Options {
    bool with_double = true;
    // The double keeps its own copy of the screen and shows only what DIRTYFB
    // names (as virtio-gpu), so a drawing that does not record what it changed
    // never reaches the screen the test reads; false: the board's scan-out.
    bool copying_display = true;
    std::vector<std::string> env;  // more "NAME=value" for the child
  };
  Program(const std::string& program, const std::string& root, const Options& options);
  // Kills the program if it still runs.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::string state() const { return root_ + "/drm.state"; }
  std::string out() const;
  // Standard error without the dynamic loader's complaints about the board's
  // preload library in host programs a cross build's program starts.
  std::string err() const;

  bool running();
  // The exit status once the program has ended by itself within the time.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  pid_t pid() const { return pid_; }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

void poll_pause();  // 20 ms

// Polls until `done` holds, the program ends, or time runs out. The limit is
// for a sanitizer's build of the program on a shared machine under load:
// only a program that is stuck uses it up.
template <typename Pred>
bool eventually(Program& p, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (!p.running()) return done();
    poll_pause();
  }
  return false;
}

}  // namespace zr::test
