// Picture records: loading from PNG or JPEG files and releasing.
#pragma once

#include <cstdint>

struct bmap {
  int32_t width;
  int32_t height;
  unsigned char* rgb_data;    // decoded R, G, B; null once converted, else == fb_data
  unsigned char* fb_data;     // what drawing uses; non-null means loaded
  unsigned char* alpha_data;  // one opacity byte per pixel, or null
  uint32_t reserved;
  int32_t pos_x;
  int32_t pos_y;
};

// 0 on success or when `bm` is already loaded (nothing changes then); 1 when
// the file cannot be read as a picture; -1 when memory runs out or the data
// is broken. With `convert` set the pixels become display pixels and the RGB
// buffer is released; otherwise fb_data is the RGB buffer itself.
int load_image(const char* path, bmap* bm, int x, int y, unsigned char convert);
void unload_image(bmap* bm);
