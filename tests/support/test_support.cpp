/*
 * Implements the test helpers: scoped temporary folders and environment variables, file utilities,
 * capture of a descriptor into a temporary file, and starting child programs, under the build's
 * emulator when one is configured. StagedRoot pairs a TempDir with an EnvVar, so ZIRUREZ_ROOT
 * names the folder for the object's lifetime.
 */
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/sys_path.h"

namespace zr::test {

namespace {

std::string default_temp_parent() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(default_temp_parent()) {}

TempDir::TempDir(const std::string& parent) {
  std::string tmpl = parent + "/zrtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp rewrites the XXXXXX in place, so it needs this writable copy. A failure ends the test
  // run.
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::at(std::string_view rel) const {
  std::string out = path_;
  // Adds the separator only when `rel` lacks one: "a" and "/a" both give <path>/a, and "" gives
  // <path>/.
  if (rel.empty() || rel.front() != '/') out += '/';
  out.append(rel);
  return out;
}

// name_ keeps the pointer rather than a copy, so `name` must outlive the object. The old value is
// read before anything changes.
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

EnvVar::~EnvVar() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

StagedRoot::StagedRoot() {
  // The TempDir base is built first, so path() already names the created folder here.
  root_var_.emplace("ZIRUREZ_ROOT", path());
}

StagedRoot::~StagedRoot() {
  root_var_.reset();  // the old value back before the path module reads it
}

bool make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

bool write_file(const std::string& path, std::string_view data) {
  auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent and needs no folder.
  if (!parent.empty() && !make_dirs(parent.string())) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // False when opening or writing failed.
  return static_cast<bool>(out);
}

bool write_file(const std::string& path, const std::vector<unsigned char>& data) {
  return write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

CaptureFd::CaptureFd(int fd) : fd_(fd) {
  // Flushing first sends output buffered before the capture to the old target.
  std::fflush(nullptr);
  sink_ = std::tmpfile();
  if (sink_ == nullptr) std::abort();
  // The original descriptor is kept as a duplicate so stop() can put it back.
  saved_ = ::dup(fd_);
  ::dup2(::fileno(sink_), fd_);
}

CaptureFd::~CaptureFd() {
  stop();
  if (sink_) std::fclose(sink_);
}

void CaptureFd::stop() {
  // Runs only once, so text() and the destructor can both call it.
  if (stopped_) return;
  stopped_ = true;
  // Flushing before the restore sends buffered printf output into the sink.
  std::fflush(nullptr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  std::rewind(sink_);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, sink_)) > 0) text_.append(buf, n);
}

const std::string& CaptureFd::text() {
  stop();
  return text_;
}

namespace {

std::vector<std::string> emulator_argv() {
  std::vector<std::string> out;
#ifdef ZR_TEST_EMULATOR
  std::string_view rest = ZR_TEST_EMULATOR;
  while (!rest.empty()) {
    // Splits on '|': "a|-b|c" gives "a", "-b" and "c", the emulator followed by its arguments. An
    // empty setting gives none.
    size_t bar = rest.find('|');
    out.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
#endif
  return out;
}

}  // namespace

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  std::vector<std::string> argv = emulator_argv();
  const bool emulated = !argv.empty();
  // Under the emulator the additions travel as -E NAME=value pairs placed before the program path.
  if (emulated) {
    for (const auto& e : env) {
      argv.push_back("-E");
      argv.push_back(e);
    }
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());

  // cargv points into the strings of argv, which stays alive until exec. Everything is built
  // before fork, so the child only sets its environment and execs.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  // The parent gets the child's pid, or -1 when fork failed. A child whose exec fails ends through
  // _exit with status 127, skipping exit handlers and stdio flushing.
  if (pid != 0) return pid;
  if (!emulated) {
    // putenv keeps the pointer it is given, so each entry is copied with strdup; this runs only in
    // the child.
    for (const auto& e : env) ::putenv(::strdup(e.c_str()));
  }
  ::execvp(cargv[0], cargv.data());
  ::_exit(127);
}

// Counts the entries of /proc/self/fd, or gives -1 when the directory cannot be opened.
int open_fd_count() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory stream itself
}

}  // namespace zr::test
