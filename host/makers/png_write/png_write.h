// The one PNG writer of the host tools, the tests and the benchmarks: every
// colour type and depth, Adam7, palettes and transparency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr::pngwrite {

// A picture in PNG's own row layout: samples below 8 bits packed from the
// high bit, 16-bit samples high byte first.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;  // Adam7
  const unsigned char* rows = nullptr;
  std::size_t stride = 0;  // bytes from the start of one row to the next
  // Palette pictures: R, G, B of each entry, and the alpha of the leading ones.
  std::vector<unsigned char> palette;
  std::vector<unsigned char> palette_alpha;
  // Gray and RGB pictures: the one colour shown transparent, in sample levels
  // (gray in the first place).
  bool transparent_color = false;
  uint16_t transparent[3] = {};
  bool srgb = false;  // tagged as sRGB, as the simplified libpng writer does
};

// Writes `picture` to `path`. False when the file cannot be written or libpng
// refuses the picture (libpng says why on stderr).
bool write_png_file(const std::string& path, const PngPicture& picture);

// Rows in PNG's layout from one value per sample, `per_row` values a row.
std::vector<unsigned char> pack_samples(const std::vector<uint16_t>& samples, std::size_t per_row,
                                        int bit_depth);

// A file whose pixels a reader never reaches: the signature, a header of the
// given size and kind, one image data chunk holding `image_data` as it is
// and, with `with_end`, the end chunk.
std::vector<unsigned char> png_header_bytes(uint32_t width, uint32_t height, int bit_depth,
                                            int color_type,
                                            const std::vector<unsigned char>& image_data,
                                            bool with_end);

// The signature, an 8-bit header of the given size and kind, then only the
// 8-byte head of a chunk of `type` that claims `length` bytes: a file cut
// short where a reader would take that chunk's data.
std::vector<unsigned char> png_chunk_claim_bytes(uint32_t width, uint32_t height, int color_type,
                                                 const char* type, uint32_t length);

}  // namespace zr::pngwrite
