#include "pages/version_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sys_path.h"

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
  while (c != EOF && c != '\n') {
    if (n + 2 > *capacity) {
      // Twice what is stored, and never less than the character and its terminator need.
      const std::size_t grown = std::max<std::size_t>(2 * n, n + 2);
      char* bigger = static_cast<char*>(std::realloc(*buf, grown));
      if (bigger == nullptr) break;  // what fitted is kept, ended
      *buf = bigger;
      *capacity = grown;
    }
    (*buf)[n++] = static_cast<char>(c);
    (*buf)[n] = '\0';
    c = std::fgetc(file);
  }
  return c == '\n' ? static_cast<long>(n + 1) : static_cast<long>(n);
}

int loadversion(char** model, char** data_code, char** system_version, char** pcba_version,
                char** verstion, char** checksun) {
  const std::string path = zr::sys_path("/etc/version");
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    std::printf("open file %s failed: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  char** lines[6] = {model, data_code, system_version, pcba_version, verstion, checksun};
  int rc = 0;
  for (char** line : lines) {
    std::size_t capacity = 0;
    *line = nullptr;
    if (__getline(line, &capacity, file) < 0) {
      rc = -1;
      break;
    }
  }
  std::fclose(file);
  return rc;
}
