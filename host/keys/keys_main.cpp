// zr_keys ROOT [SCRIPT|-]: makes the input nodes under ROOT/dev/input, runs
// the key script (standard input for "-" or none) and keeps the nodes' write
// ends open until the script says "end" or its input ends.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "host/keys/key_script.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: zr_keys ROOT [SCRIPT|-]\n", stderr);
    return 2;
  }
  zr::keys::key_nodes nodes(argv[1]);
  if (!nodes.ok()) {
    std::fprintf(stderr, "zr_keys: cannot make the input nodes under %s/dev/input\n", argv[1]);
    return 1;
  }
  std::string error;
  bool ok;
  if (argc == 3 && std::string(argv[2]) != "-") {
    std::ifstream script(argv[2]);
    if (!script) {
      std::fprintf(stderr, "zr_keys: cannot read %s\n", argv[2]);
      return 1;
    }
    ok = zr::keys::run_script(nodes, script, &error);
  } else {
    ok = zr::keys::run_script(nodes, std::cin, &error);
  }
  if (!ok) std::fprintf(stderr, "zr_keys: %s\n", error.c_str());
  return ok ? 0 : 1;
}
