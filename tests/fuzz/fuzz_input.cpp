#include "tests/fuzz/fuzz_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zr::fuzz {

const std::string& root() {
  static const std::string dir = [] {
    std::string tmpl = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zrfuzz.XXXXXX");
    if (!mkdtemp(tmpl.data())) std::abort();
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
