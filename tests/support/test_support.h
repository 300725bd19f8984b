// Helpers shared by the tests and the benchmarks: temporary folders,
// environment variables, staged console roots, captured output and
// descriptor counts.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  // A folder below `parent` instead of $TMPDIR or /tmp.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `rel` below the folder; `rel` may start with '/'.
  std::string at(std::string_view rel) const;

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for one scope; the
// previous value, or its absence, comes back on destruction.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary console root: ZIRUREZ_ROOT points at it while the object lives,
// so every fixed path lands in it. On destruction the previous
// value comes back.
class StagedRoot : public TempDir {
 public:
  StagedRoot();
  ~StagedRoot();

 private:
  std::optional<EnvVar> root_var_;
};

// Creates the parent folders of `path` and writes `data` to it. True on success.
bool write_file(const std::string& path, std::string_view data);
bool write_file(const std::string& path, const std::vector<unsigned char>& data);
// The whole file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// mkdir -p.
bool make_dirs(const std::string& path);

// Catches what is written to a descriptor (1 or 2) between construction and
// text(); the C streams are flushed at both ends so printf output is caught.
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // Stops capturing (once) and returns everything caught.
  const std::string& text();

 private:
  void stop();
  int fd_;
  int saved_ = -1;
  std::FILE* sink_ = nullptr;
  bool stopped_ = false;
  std::string text_;
};

struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(1) {}
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(2) {}
};

// Starts `program` with `args` as a child process, adding `env` ("NAME=value")
// to its environment. In a cross build the child runs under the build's
// emulator, which gets the additions for the emulated program only (so an
// LD_PRELOAD reaches the program, not the emulator). Returns the pid, or -1.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env);

// Number of descriptors open in this process.
int open_fd_count();

}  // namespace zr::test
