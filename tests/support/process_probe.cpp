/*
 * Reads another process's state from the files under /proc/<pid>: memory figures from status,
 * descriptor targets from fd, mapping lines from maps, and per-thread files under task. When a
 * file cannot be opened, as once the process is gone, the readers give -1, zero, false or an empty
 * container.
 */
#include "tests/support/process_probe.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace zr::test {

namespace {
std::string proc(pid_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

// A "Name:   123 kB" line of the status file.
long status_kib(pid_t pid, const std::string& name) {
  std::ifstream in(proc(pid, "status"));
  const std::string key = name + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}
}  // namespace

long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }

long anon_resident_kib(pid_t pid) { return status_kib(pid, "RssAnon"); }

std::map<int, std::string> open_files(pid_t pid) {
  std::map<int, std::string> files;
  const std::string dir = proc(pid, "fd");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return files;
  while (const dirent* e = ::readdir(d)) {
    // Skips "." and "..".
    if (e->d_name[0] == '.') continue;
    char target[4096];
    // readlink does not end the text with a zero, so the returned length sizes the string.
    const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n >= 0) files[std::atoi(e->d_name)] = std::string(target, std::size_t(n));
  }
  ::closedir(d);
  return files;
}

int mappings_of(pid_t pid, const std::string& path) {
  std::ifstream in(proc(pid, "maps"));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(path) != std::string::npos) ++n;
  return n;
}

std::vector<std::string> thread_files(pid_t pid, const std::string& file) {
  std::vector<std::string> texts;
  const std::string dir = proc(pid, "task");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return texts;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/" + file);
    // A thread that ended between the listing and the open gives an empty text.
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ::closedir(d);
  return texts;
}

namespace {
// True when the process has threads and each one's state is in `states`.
bool every_thread_in(pid_t pid, const std::string& states) {
  const std::vector<std::string> stats = thread_files(pid, "stat");
  if (stats.empty()) return false;
  for (const std::string& stat : stats) {
    // The state follows the parenthesised name, which may hold anything.
    const std::size_t close = stat.rfind(')');
    // For example, in "42 (a) b) S 1 …" the last ')' is found, and the state 'S' sits two
    // characters after it. A line with nothing there counts as failing.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    if (states.find(stat[close + 2]) == std::string::npos) return false;
  }
  return true;
}
}  // namespace

// 'T' is stopped by a signal and 't' is stopped under tracing; both count.
bool stopped(pid_t pid) { return every_thread_in(pid, "tT"); }

bool sleeping(pid_t pid) { return every_thread_in(pid, "S"); }

}  // namespace zr::test
