/*
 * Stages a root containing a data folder and a bin folder whose only sync is a shell script that
 * appends one line to sync.log. The constructor puts that bin folder alone on PATH, and the
 * destructor restores the old PATH or unsets it. sync_runs counts the logged lines, and
 * wait_sync_runs polls that count.
 */
#include "tests/storage/parameter_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zr::test {

ParameterEnv::ParameterEnv() {
  make_dirs(at("/data"));
  const std::string script = "#!/bin/sh\necho run >> '" + at("/sync.log") + "'\n";
  write_file(at("/bin/sync"), script);
  ::chmod(at("/bin/sync").c_str(), 0755);
  // Remembering whether PATH was set at all lets the destructor unset it again instead of leaving
  // it set to an empty value.
  if (const char* p = std::getenv("PATH")) {
    had_path_ = true;
    old_path_ = p;
  }
  setenv("PATH", at("/bin").c_str(), 1);
}

ParameterEnv::~ParameterEnv() {
  if (had_path_) {
    setenv("PATH", old_path_.c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

int ParameterEnv::sync_runs() const {
  const std::string log = read_file(at("/sync.log"));
  return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

bool ParameterEnv::wait_sync_runs(int n) const {
  // 200 polls 10 ms apart, about two seconds in all.
  for (int i = 0; i < 200; ++i) {
    if (sync_runs() >= n) return true;
    ::usleep(10000);
  }
  return false;
}

std::string le_record(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  std::string out;
  for (std::int32_t v : {a, b, c, d}) {
    const auto u = static_cast<std::uint32_t>(v);
    // Least significant byte first: 0x01020304 becomes 04 03 02 01. Negatives go through the
    // unsigned cast, so -2 becomes fe ff ff ff.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
  }
  return out;
}

}  // namespace zr::test
