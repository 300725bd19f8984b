// Test pictures written with the host PNG writer and libjpeg's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::test {

// A picture as the decoders deliver it: R, G, B bytes and, when it has
// transparency, one alpha byte per pixel.
struct Planes {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::vector<unsigned char> alpha;
};

// A deterministic picture with every channel varying and, when `with_alpha`,
// alpha running through 0, 255 and values between.
Planes make_planes(int width, int height, bool with_alpha);

struct PngKind {
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  bool trns = false;  // palette: per-entry alpha; gray/RGB: one transparent colour
};

// Writes `p` as a PNG of the given kind (channels are reduced as the kind
// needs: gray takes R, lower depths take the top bits, 16-bit repeats each
// byte, palette pictures use up to 256 distinct colours). Returns what the
// decoder must deliver for it.
Planes write_planes_png(const std::string& path, const Planes& p, const PngKind& kind);

// Writes R, G, B (or, with `gray`, R as the gray level) as a baseline JPEG.
// `jfif` false leaves out the JFIF segment and writes an Exif-style APP1.
void write_jpeg(const std::string& path, const Planes& p, bool gray = false, bool jfif = true,
                int quality = 95);

// Writes only the signature and a header of the given size.
void write_png_header_only(const std::string& path, uint32_t width, uint32_t height);

// Writes a progressive gray JPEG of `scans` repeated DC scans of four zero
// bytes each: with `finished` an end marker follows; without, a picture
// larger than 32 x 32 is cut short.
void write_progressive_jpeg(const std::string& path, uint16_t width, uint16_t height, int scans,
                            bool finished);

// Cuts a file down to `keep` bytes.
void truncate_file(const std::string& path, long keep);

// FNV-1a over the pixels' bytes, lowest first.
uint64_t frame_hash(const std::vector<uint32_t>& pixels);
// Nothing when the frame of `width` x `height` has the hash of the frame a
// person once looked at; otherwise both hashes, and the frame is saved as
// `name`.png in the build folder for a person to look at.
std::string frame_mismatch(const std::vector<uint32_t>& pixels, int width, int height, uint64_t want,
                           const std::string& name);

}  // namespace zr::test
