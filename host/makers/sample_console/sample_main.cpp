// zr_sample_console ROOT [--factory]: writes a whole sample console under
// ROOT. With --factory the card is in the slot at start-up and holds the
// factory test marker. Exit status 0, 1 when a file cannot be written, 2 on
// bad use.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/makers/sample_console/console.h"

int main(int argc, char** argv) {
  zr::sample::write_options options;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--factory") == 0) {
      options.factory = true;
    } else if (!root && argv[i][0] != '-') {
      root = argv[i];
    } else {
      root = nullptr;
      break;
    }
  }
  if (!root || !*root) {
    std::fputs("usage: zr_sample_console ROOT [--factory]\n", stderr);
    return 2;
  }
  std::string error;
  if (!zr::sample::write_console(root, options, error)) {
    std::fprintf(stderr, "zr_sample_console: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
