// A wide glyph file of any bytes: the reader's check, then, when it takes the
// file, lookups at every range's ends, just beside them and across the code
// space, each glyph found read to its last byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "text/wide_glyphs.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zr::fuzz::write_input("wide.glyphs", data, size);
  const zr::wide_glyphs glyphs(path);
  if (!glyphs.usable()) {
    if (glyphs.error().empty() || glyphs.find(0x4E00)) std::abort();
    return 0;
  }
  std::vector<char32_t> codes = {0,      0x20,   0x3000,   0x3042,   0x4E2D,    0xAC00,
                                 0xFF21, 0xFFFF, 0x10FFFF, 0x110000, 0xFFFFFFFF};
  // The file was taken, so its range table lies within `data`.
  const size_t ranges = le32(data + 12);
  for (size_t i = 0; i < ranges; ++i) {
    const uint8_t* r = data + 24 + 12 * i;
    const uint32_t first = le32(r), count = uint32_t(r[4] | r[5] << 8);
    for (uint32_t c : {first - 1, first, first + count / 2, first + count - 1, first + count}) codes.push_back(c);
  }
  unsigned sum = 0;
  for (char32_t c : codes) {
    const auto g = glyphs.find(c);
    if (!g) continue;
    if (g->cells != 1 && g->cells != 2) std::abort();
    for (int b = 0; b < 2 * zr::wide_glyphs::kHeight; ++b) sum += g->rows[b];
  }
  // Keeps the reads from being dropped.
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
