// What another process holds, read from /proc: resident memory, open
// descriptors and the mappings of a file. For soak tests that watch a
// program from outside.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zr::test {

// VmRSS in KiB; -1 when the process is gone.
long resident_kib(pid_t pid);
// RssAnon in KiB, the resident part of its own memory (heap, stacks, private
// mappings), without files and shared memory; -1 when the process is gone.
long anon_resident_kib(pid_t pid);
// Descriptor number to link target.
std::map<int, std::string> open_files(pid_t pid);
// Lines of /proc/<pid>/maps that map `path`.
int mappings_of(pid_t pid, const std::string& path);
// The text of /proc/<pid>/task/<tid>/`file` for each thread of the process.
std::vector<std::string> thread_files(pid_t pid, const std::string& file);
// True once every thread of the process is stopped by a signal.
bool stopped(pid_t pid);
// True while every thread of the process waits (sleeps interruptibly).
bool sleeping(pid_t pid);

}  // namespace zr::test
