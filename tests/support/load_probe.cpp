// Loads one file the way the program does, then writes its peak resident size
// in kB to REPORT: beside that of the same probe loading nothing, it is what
// the load took. The kernel's count for the process (VmHWM) starts at the
// exec, so nothing of the parent that started the probe is in it.
//   zr_load_probe REPORT none | png-size FILE | image FILE | font FILE | tone FILE
// Exit status 0 when the load succeeded, 1 when it was refused.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "facade/drawing.h"
#include "image/png.h"
#include "sound/keytone.h"
#include "text/resources.h"

namespace {

int load(const char* what, const char* path) {
  if (std::strcmp(what, "none") == 0) return 0;
  if (std::strcmp(what, "png-size") == 0) {
    int w = 0, h = 0;
    return fh_png_getsize(path, &w, &h) == 0 ? 0 : 1;
  }
  if (std::strcmp(what, "image") == 0) {
    bmap bm{};
    const int rc = load_image(path, &bm, 0, 0, 1);
    unload_image(&bm);
    return rc == 0 ? 0 : 1;
  }
  if (std::strcmp(what, "font") == 0) {
    gr_surface* s = nullptr;
    const int rc = res_create_alpha_surface(path, &s);
    res_free_surface(s);
    return rc == RES_OK ? 0 : 1;
  }
  if (std::strcmp(what, "tone") == 0) {
    const int rc = keytone_init(path);
    keytone_exit();
    return rc == 0 ? 0 : 1;
  }
  return 2;
}

bool report_peak(const char* report) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::ofstream(report) << std::stol(line.substr(6)) << "\n";
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rc = load(argv[2], argc > 3 ? argv[3] : "");
  return report_peak(argv[1]) ? rc : 3;
}
