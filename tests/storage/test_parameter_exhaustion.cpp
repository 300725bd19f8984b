// The counters on a "/data" that is full or read-only, for real: a small
// tmpfs, and a read-only bind, each mounted in a private mount namespace of
// a child so nothing outside it sees them. The old counters must stay whole
// on storage, every failed save must say so, and what was set stays in
// memory for the next save that can be made.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "storage/parameter.h"
#include "tests/storage/parameter_env.h"

namespace {

using namespace zr;
using zr::test::le_record;
using zr::test::ParameterEnv;

std::string create_fail(int err) { return std::string("create parameter file fail: ") + std::strerror(err) + "\n"; }
constexpr int kNoNamespace = 77;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct child_result {
  int status = -1;   // exit status, or -1 when it did not exit
  std::string out;   // its standard output
};

// Runs `body` in a child with a mount namespace of its own, its standard
// output caught. The body's result is the exit status; kNoNamespace when the
// namespace or a mount cannot be had here.
child_result in_mount_namespace(const std::function<int()>& body) {
  child_result r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // Private, so the mounts below stay in this namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoNamespace);
    const int rc = body();
    std::fflush(stdout);
    ::_exit(rc);
  }
  ::close(fds[1]);
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

bool fill(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "we");
  if (!f) return false;
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  const bool full = errno == ENOSPC;
  std::fclose(f);
  return full;
}

// The child's checks, one bit each, so the parent can say which failed.
enum : int { kMemoryLost = 1, kFileChanged = 2, kTemporaryLeft = 4, kNotSaved = 8, kWrongResult = 16 };

std::string explain(int status) {
  if (status == -1) return "the child did not exit";
  std::string why;
  if (status & kMemoryLost) why += " the value set is not in memory;";
  if (status & kFileChanged) why += " the file on storage changed;";
  if (status & kTemporaryLeft) why += " a temporary file is left;";
  if (status & kNotSaved) why += " the save after space came back did not land;";
  if (status & kWrongResult) why += " a save reported the wrong result;";
  return why;
}

#define SKIP_WITHOUT_NAMESPACE(r) \
  if ((r).status == kNoNamespace) GTEST_SKIP() << "no private mount namespace or mount here"

TEST(ParameterFullDisk, SaveOnAFullDiskKeepsTheOldCountersWholeAndSaysSo) {
  ParameterEnv env;
  const std::string data = env.at("/data"), file = env.file();
  const std::string old = le_record(120, 100, 20, 8121);
  const child_result r = in_mount_namespace([&] {
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) return kNoNamespace;
    if (!test::write_file(file, old) || !fill(data + "/filler")) return kNoNamespace;
    int bad = 0;
    parameter_init();
    set_total_val(121);  // the setter's save fails
    if (parameter_save() != -1) bad |= kWrongResult;
    if (get_total_val() != 121 || get_passed_val() != 100) bad |= kMemoryLost;
    if (test::read_file(file) != old) bad |= kFileChanged;
    if (test::file_exists(file + ".tmp")) bad |= kTemporaryLeft;
    // Room again: the next save writes what was set meanwhile.
    ::unlink((data + "/filler").c_str());
    if (parameter_save() != 0) bad |= kWrongResult;
    if (test::read_file(file) != le_record(121, 100, 20, 8121)) bad |= kNotSaved;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r.status, 0) << explain(r.status);
  EXPECT_EQ(r.out, repeat(create_fail(ENOSPC), 2)) << "one line for each failed save, nothing else";
}

TEST(ParameterFullDisk, MissingFileOnAFullDiskIsRecoveredInMemoryOnly) {
  ParameterEnv env;
  const std::string data = env.at("/data"), file = env.file();
  const child_result r = in_mount_namespace([&] {
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) return kNoNamespace;
    if (!fill(data + "/filler")) return kNoNamespace;
    int bad = 0;
    if (parameter_init() != 0) bad |= kWrongResult;
    if (get_total_val() != 0 || get_failed_val() != 0 || get_modelnum_val() != 8121) bad |= kMemoryLost;
    // Neither a file nor part of one: an empty file would load as zeros.
    if (test::file_exists(file)) bad |= kFileChanged;
    if (test::file_exists(file + ".tmp")) bad |= kTemporaryLeft;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r.status, 0) << explain(r.status);
  EXPECT_EQ(r.out, "open parameter file fail: " + std::string(std::strerror(ENOENT)) + "\n" +
                       repeat(create_fail(ENOSPC), 5));
}

// A read-only bind of the staged "/data": even root may not write it.
TEST(ParameterReadOnly, ReadOnlyDataKeepsTheOldCountersAndEverySaveSaysItFailed) {
  ParameterEnv env;
  const std::string data = env.at("/data"), file = env.file();
  const std::string old = le_record(7, 5, 2, 8121);
  ASSERT_TRUE(test::write_file(file, old));
  const child_result r = in_mount_namespace([&] {
    if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return kNoNamespace;
    int bad = 0;
    parameter_init();
    if (get_total_val() != 7 || get_modelnum_val() != 8121) bad |= kMemoryLost;
    set_failed_val(3);
    if (get_failed_val() != 3) bad |= kMemoryLost;
    if (parameter_recovery() != -1) bad |= kWrongResult;
    if (get_total_val() != 0 || get_modelnum_val() != 8121) bad |= kMemoryLost;
    if (test::read_file(file) != old) bad |= kFileChanged;
    if (test::file_exists(file + ".tmp")) bad |= kTemporaryLeft;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r.status, 0) << explain(r.status);
  // The setter's save, then the recovery's four saves and its final write.
  EXPECT_EQ(r.out, repeat(create_fail(EROFS), 6));
  EXPECT_EQ(test::read_file(file), old);
}

}  // namespace
