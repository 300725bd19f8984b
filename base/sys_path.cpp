#include "base/sys_path.h"

#include <cstdlib>
#include <mutex>

namespace zr {
namespace {

std::string read_root() {
  const char* v = std::getenv("ZIRUREZ_ROOT");
  std::string root = v ? v : "";
  // "/stage/" and "/stage" mean the same root; "/" means none.
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string& root_storage() {
  static std::string root = read_root();
  return root;
}

}  // namespace

const std::string& sys_root() { return root_storage(); }

std::string sys_path(std::string_view path) {
  std::string out = sys_root();
  out.append(path);
  return out;
}

void sys_root_reload() { root_storage() = read_root(); }

}  // namespace zr
