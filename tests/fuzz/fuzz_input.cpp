#include "tests/fuzz/fuzz_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zr::fuzz {

namespace {

// The root's path where a handler at exit still finds it: the string below
// is destroyed before that handler runs.
char made_root[64];

// Every run of a harness (each fuzzer and each replay in the test suite)
// makes a root; left behind, they fill the memory that /dev/shm is.
void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(made_root, ec);
}

}  // namespace

const std::string& root() {
  static const std::string dir = [] {
    std::string tmpl = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zrfuzz.XXXXXX");
    if (tmpl.size() >= sizeof made_root || !mkdtemp(tmpl.data())) std::abort();
    tmpl.copy(made_root, tmpl.size());
    std::atexit(remove_root);
    setenv("ZIRUREZ_ROOT", tmpl.c_str(), 1);
    return tmpl;
  }();
  return dir;
}

std::string write_input(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string path = root() + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

}  // namespace zr::fuzz
