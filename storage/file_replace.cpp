#include "storage/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace zr {
namespace {

bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;  // no progress and no reason given: say so rather than leave a stale one
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_temp(const std::string& tmp, const std::string& path, const void* data, std::size_t size) {
  // A temporary left by a crash (or anything planted under its name) is
  // removed, not followed.
  ::unlink(tmp.c_str());
  unique_fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;

  // The replacement keeps the permissions of the file it replaces.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd.get(), st.st_mode & 07777);

  return write_all(fd.get(), static_cast<const unsigned char*>(data), size) && ::fsync(fd.get()) == 0 &&
         fd.close();
}

}  // namespace

storage_result replace_file(const std::string& path, const void* data, std::size_t size) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return STORAGE_WRITE_FAILED;
  const std::string tmp = path + ".tmp";
  if (!write_temp(tmp, path, data, size) || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // The caller reports why: the clean-up must not change the reason.
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return STORAGE_WRITE_FAILED;
  }
  // Makes the rename itself durable. Some file systems refuse to sync a
  // folder; the data is on storage either way.
  unique_fd dir(::open(parent_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return STORAGE_OK;
}

}  // namespace zr
