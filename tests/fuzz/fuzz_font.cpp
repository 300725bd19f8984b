// A font file of any bytes: the PNG reader into a coverage surface, then the
// font built from it.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"
#include "text/graphics.h"
#include "text/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zr::fuzz::write_input("font.png", data, size);
  gr_surface* surface = nullptr;
  res_create_alpha_surface(path.c_str(), &surface);
  res_free_surface(surface);
  gr_font_info* font = nullptr;
  if (gr_init_font(path.c_str(), &font) == 0 && font) {
    res_free_surface(font->texture);
    std::free(font);
  }
  return 0;
}
