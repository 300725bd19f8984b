#include "base/sys_path.h"

#include <cstdlib>

namespace zr {

std::string sys_root() {
  const char* v = std::getenv("ZIRUREZ_ROOT");
  std::string root = v ? v : "";
  // "/stage/" and "/stage" mean the same root; "/" means none.
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string sys_path(std::string_view path) {
  std::string out = sys_root();
  out.append(path);
  return out;
}

}  // namespace zr
