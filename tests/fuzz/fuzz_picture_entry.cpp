// An entry of the picture cache of any bytes through its reader, for a key
// of any bytes: refused, or a record that draws within a small frame (with
// the checksum made anew, the record's own checks are what stands between
// the bytes and the drawing). Through a cache folder too, as the launcher
// reads it from a file. The input's layout is in entry_input.h.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/entry_input.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/small_frame.h"

namespace {

void draw_small(bmap* bm, bmap_form form) { zr::fuzz::small_frame().draw(*bm, form != bmap_form::rgb, -3, 5); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + zr::fuzz::kEntryKeyBytes) return 0;
  const uint8_t mode = data[0];
  const zr::picture_key key = zr::fuzz::entry_input_key(data);
  std::vector<unsigned char> entry(data + 1 + zr::fuzz::kEntryKeyBytes, data + size);
  if (mode & 1) zr::seal_picture_entry(entry);

  bmap bm{};
  bool taken = false;
  if (mode & 2) {
    const std::string folder = zr::fuzz::root() + "/cache";
    zr::fuzz::write_input("cache/" + zr::picture_entry_name(key), entry.data(), entry.size());
    const zr::picture_cache cache(folder, key.frame_width, key.frame_height);
    taken = cache.read(key, &bm, 7, -4);
  } else {
    taken = zr::decode_picture_entry(entry, key, &bm, 7, -4);
  }
  if (taken) draw_small(&bm, key.form);
  unload_image(&bm);
  return 0;
}
