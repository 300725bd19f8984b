// A picture file of any bytes through the loader: identified, its size
// queried, decoded, cropped to what can show or kept whole for a full-screen
// copy, converted or not, and drawn clipped into a small frame.
#include <cstdint>

#include "image/bitmap.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/small_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool convert = data[0] & 1;
  const bool whole = data[0] & 2;
  const int x = static_cast<int8_t>(data[1]);
  const int y = static_cast<int8_t>(data[2]);
  const std::string path = zr::fuzz::write_input("picture", data + 3, size - 3);

  bmap bm{};
  const int rc = whole ? load_fullscreen_image(path.c_str(), &bm) : load_image(path.c_str(), &bm, x, y, convert);
  if (rc == 0) zr::fuzz::small_frame().draw(bm, convert || whole, -x, -y);
  unload_image(&bm);
  return 0;
}
