/*
 * Reads the head of the version file into memory and hands out its first six lines as strings
 * allocated by __getline, which grows its buffer as a line needs and, when growth fails, keeps
 * what fitted while still consuming the line.
 */
#include "pages/version_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/sys_path.h"

// Returns the bytes consumed, line feed included, or -1 at end of input or when no buffer could be
// had.
long __getline(char** buf, std::size_t* capacity, std::FILE* file) {
  if (*buf == nullptr) {
    *capacity = 35;
    *buf = static_cast<char*>(std::malloc(*capacity));
    if (*buf == nullptr) return -1;
  }
  (*buf)[0] = '\0';
  int c = std::fgetc(file);
  if (c == EOF) return -1;
  std::size_t n = 0;
  std::size_t skipped = 0;
  while (c != EOF && c != '\n') {
    // With the first 35-byte buffer, the 35th character (n 34) grows it to 68 bytes.
    if (skipped == 0 && n + 2 > *capacity) {
      // Twice what is stored, and never less than the character and its terminator need.
      const std::size_t grown = std::max<std::size_t>(2 * n, n + 2);
      char* bigger = static_cast<char*>(std::realloc(*buf, grown));
      if (bigger) {
        *buf = bigger;
        *capacity = grown;
      }
    }
    // Out of memory: the line keeps what fitted, and the next line still
    // starts after this one's line feed.
    if (skipped == 0 && n + 2 <= *capacity) {
      (*buf)[n++] = static_cast<char>(c);
      (*buf)[n] = '\0';
    } else {
      ++skipped;
    }
    c = std::fgetc(file);
  }
  const std::size_t consumed = n + skipped + (c == '\n' ? 1 : 0);
  return static_cast<long>(consumed);
}

int loadversion(char** model, char** data_code, char** system_version, char** pcba_version,
                char** verstion, char** checksun) {
  const std::string path = zr::sys_path("/etc/version");
  std::vector<char> head(kVersionFileMax);
  const long got = zr::read_file_head(path.c_str(), head.data(), head.size());
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      got < 0 ? nullptr : fmemopen(head.data(), static_cast<std::size_t>(got), "r"), std::fclose);
  // A failed read gives no stream and is reported here.
  if (file == nullptr) {
    std::printf("open file %s failed: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  char** lines[6] = {model, data_code, system_version, pcba_version, verstion, checksun};
  int rc = 0;
  for (char** line : lines) {
    std::size_t capacity = 0;
    *line = nullptr;
    // A missing line ends the loop with -1; the lines read before it keep their strings.
    if (__getline(line, &capacity, file.get()) < 0) {
      rc = -1;
      break;
    }
  }
  return rc;
}
