/*
 * Produces test pictures together with the pixels a decoder should return for them. A
 * deterministic RGB and alpha picture is reduced to the channels and depth of a PNG kind, packed
 * and written through the host PNG writer, and the expected decoded planes are built alongside.
 * JPEGs come from libjpeg's encoder, while headers and progressive streams for edge cases are
 * assembled byte by byte. Rendered frames are checked against a stored hash, and a differing frame
 * is saved as a PNG for inspection.
 */
#include "tests/support/picture_files.h"

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/makers/png_write/png_write.h"

namespace zr::test {
namespace {

// Owns a stdio stream opened for binary writing and closes it when the scope ends, including when
// a throw leaves early. Construction throws rather than leaving f null.
struct File {
  explicit File(const std::string& path) : f(std::fopen(path.c_str(), "wb")) {
    if (!f) throw std::runtime_error("cannot write " + path);
  }
  ~File() {
    if (f) std::fclose(f);
  }
  std::FILE* f;
};

// Widens a level of `depth` bits to 8 bits by repeating its bits. At depth 2, level 3 gives 3 ×
// 0x55 = 255; at depth 4, level 10 gives 10 × 0x11 = 170. Depth 8, and the 8-bit level kept for
// depth 16, pass through.
unsigned char scale_up(unsigned v, int depth) {
  switch (depth) {
    case 1:
      return v ? 255 : 0;
    case 2:
      return static_cast<unsigned char>(v * 0x55);
    case 4:
      return static_cast<unsigned char>(v * 0x11);
    default:
      return static_cast<unsigned char>(v);
  }
}

}  // namespace

Planes make_planes(int width, int height, bool with_alpha) {
  Planes p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  if (with_alpha) p.alpha.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // The casts wrap each value into 0..255, so larger pictures repeat their patterns. For
      // example, at x 40, y 0 red is 280 − 256 = 24.
      p.rgb[i * 3 + 0] = static_cast<unsigned char>(x * 7 + y * 3);
      p.rgb[i * 3 + 1] = static_cast<unsigned char>(255 - y * 5 + x);
      p.rgb[i * 3 + 2] = static_cast<unsigned char>((x * y) ^ 0x5A);
      if (with_alpha) {
        // One step in five along x + 2y gives alpha 0, the next gives 255, and the other three get
        // values between. For example, x 2, y 0 is band 2, with alpha 26.
        const int band = (x + 2 * y) % 5;
        p.alpha[i] = band == 0 ? 0 : band == 1 ? 255 : static_cast<unsigned char>(x * 13 + y * 29);
      }
    }
  }
  return p;
}

Planes write_planes_png(const std::string& path, const Planes& p, const PngKind& kind) {
  const int w = p.width;
  const int h = p.height;
  const int depth = kind.bit_depth;
  const int ct = kind.color_type;
  const bool has_alpha_channel = ct == PNG_COLOR_TYPE_RGB_ALPHA || ct == PNG_COLOR_TYPE_GRAY_ALPHA;
  // Samples per pixel: gray and palette 1, gray with alpha 2, RGB 3, RGBA 4.
  int channels = 3;
  if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_PALETTE) channels = 1;
  if (ct == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  if (ct == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;

  Planes out;
  out.width = w;
  out.height = h;
  out.rgb.resize(p.rgb.size());
  // The expected planes carry alpha when the file has an alpha channel or a tRNS table. Pixels
  // given no lower value stay opaque at 255.
  const bool out_alpha = has_alpha_channel || kind.trns;
  if (out_alpha) out.alpha.assign(static_cast<std::size_t>(w) * h, 255);

  // Palette and transparency tables.
  const int ncolors = ct == PNG_COLOR_TYPE_PALETTE ? (depth == 8 ? 200 : 1 << depth) : 0;
  // Palettes hold 2, 4 or 16 entries at depths 1, 2 and 4, and 200 entries at depth 8. Each colour
  // is computed from its index.
  std::vector<png_color> palette(static_cast<std::size_t>(ncolors));
  for (int i = 0; i < ncolors; ++i)
    palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                  static_cast<png_byte>((i * 73) ^ 0x55)};
  // Half the palette entries get a tRNS alpha, except that palettes of two entries get it for
  // both: 16 colours give 8, 2 give 2. Entry 0 is fully transparent; the others take i × 61
  // wrapped to a byte, e.g. entry 5 gets 49.
  const int ntrans = ncolors > 2 ? ncolors / 2 : ncolors;
  std::vector<png_byte> trans(static_cast<std::size_t>(ntrans));
  for (int i = 0; i < ntrans; ++i) trans[i] = static_cast<png_byte>(i == 0 ? 0 : i * 61);
  // At depth 16 the kept level is still 8-bit and is widened by put, so the transparent gray lies
  // in 0..255. At depth 4, max_level is 15 and trans_gray is 5.
  const unsigned max_level = depth == 16 ? 255 : (1u << depth) - 1;  // level kept per sample
  const unsigned trans_gray = max_level / 3;
  // The transparent RGB colour is the first pixel's, which needs a picture of at least one pixel.
  const unsigned char trans_rgb[3] = {p.rgb[0], p.rgb[1], p.rgb[2]};

  std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * channels);
  // At depth 16 an 8-bit level is multiplied by 257, repeating the byte: 0xAB gives 0xABAB. Other
  // depths store the level as is.
  auto put = [&](std::size_t at, unsigned v8) {  // one sample from an 8-bit level
    samples[at] = static_cast<uint16_t>(depth == 16 ? v8 * 257 : v8);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const unsigned char* s = &p.rgb[i * 3];
      // Without source alpha, kinds with an alpha channel take x × 9 + y, so their alpha still
      // varies.
      const unsigned char a = p.alpha.empty() ? static_cast<unsigned char>(x * 9 + y) : p.alpha[i];
      unsigned char* o = &out.rgb[i * 3];
      const std::size_t base = i * channels;
      if (ct == PNG_COLOR_TYPE_PALETTE) {
        // Indices cycle through the palette along each row and shift by three per row.
        const int idx = (x + y * 3) % ncolors;
        samples[base] = static_cast<uint16_t>(idx);
        o[0] = palette[idx].red;
        o[1] = palette[idx].green;
        o[2] = palette[idx].blue;
        // Entries past the tRNS table decode as opaque.
        if (kind.trns) out.alpha[i] = idx < ntrans ? trans[idx] : 255;
      } else if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Lower depths keep the top bits of R. At depth 2, 0xC8 becomes 3, which scale_up widens
        // back to 255 for the expected planes.
        const unsigned level = depth >= 8 ? s[0] : s[0] >> (8 - depth);
        put(base, level);
        o[0] = o[1] = o[2] = scale_up(level, depth);
        if (ct == PNG_COLOR_TYPE_GRAY_ALPHA) {
          put(base + 1, a);
          out.alpha[i] = a;
        } else if (kind.trns) {
          // Only levels equal to trans_gray turn transparent. At depth 16 the 8-bit level is
          // compared, matching the tRNS value scaled by 257 below.
          out.alpha[i] = level == trans_gray ? 0 : 255;
        }
      } else {
        for (int c = 0; c < 3; ++c) put(base + c, s[c]);
        std::memcpy(o, s, 3);
        if (ct == PNG_COLOR_TYPE_RGB_ALPHA) {
          put(base + 3, a);
          out.alpha[i] = a;
        } else if (kind.trns) {
          // Every pixel whose RGB equals the first pixel's becomes transparent, not only the first
          // pixel.
          out.alpha[i] = std::memcmp(s, trans_rgb, 3) == 0 ? 0 : 255;
        }
      }
    }
  }

  const std::vector<unsigned char> rows =
      pngwrite::pack_samples(samples, static_cast<std::size_t>(w) * channels, depth);
  pngwrite::PngPicture pic;
  pic.width = static_cast<uint32_t>(w);
  pic.height = static_cast<uint32_t>(h);
  pic.color_type = ct;
  pic.bit_depth = depth;
  pic.interlaced = kind.interlaced;
  pic.rows = rows.data();
  // The packed bytes are divided evenly among the h rows.
  pic.stride = rows.size() / h;
  if (ct == PNG_COLOR_TYPE_PALETTE) {
    for (const png_color& c : palette)
      pic.palette.insert(pic.palette.end(), {c.red, c.green, c.blue});
    // The tRNS table is attached only for kinds that ask for transparency.
    if (kind.trns) pic.palette_alpha = trans;
  } else if (kind.trns) {
    // tRNS values are written at the file's depth, so at depth 16 the 8-bit level is repeated as
    // for the samples.
    const unsigned scale = depth == 16 ? 257 : 1;
    pic.transparent_color = true;
    if (ct == PNG_COLOR_TYPE_GRAY) {
      pic.transparent[0] = static_cast<uint16_t>(trans_gray * scale);
    } else {
      for (int c = 0; c < 3; ++c) pic.transparent[c] = static_cast<uint16_t>(trans_rgb[c] * scale);
    }
  }
  if (!pngwrite::write_png_file(path, pic)) throw std::runtime_error("cannot write " + path);
  return out;
}

// Builds an 8-bit RGB header with no pixel data behind it, so the declared size can far exceed
// what the file holds.
void write_png_header_only(const std::string& path, uint32_t width, uint32_t height) {
  // The reader stops at the first image data chunk; its content never matters.
  const std::vector<unsigned char> bytes = pngwrite::png_header_bytes(
      width, height, 8, PNG_COLOR_TYPE_RGB, {0x78, 0x9C, 0x03, 0x00}, false);
  File file(path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.f) != bytes.size())
    throw std::runtime_error("cannot write " + path);
}

void write_progressive_jpeg(const std::string& path, uint16_t width, uint16_t height, int scans,
                            bool finished) {
  // Starts with the SOI marker. Each segment then gets its marker and a big-endian length that
  // counts the two length bytes: the 65-byte quantisation table gets length 67.
  std::vector<unsigned char> out = {0xFF, 0xD8};
  auto segment = [&out](unsigned char marker, std::vector<unsigned char> body) {
    const std::size_t len = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<unsigned char>(len >> 8),
                           static_cast<unsigned char>(len)});
    out.insert(out.end(), body.begin(), body.end());
  };
  // One byte for precision and table number, then 64 entries, all 1.
  std::vector<unsigned char> dqt(65, 1);
  dqt[0] = 0;  // 8-bit table 0
  segment(0xDB, dqt);
  // SOF2, the progressive frame header: 8-bit precision, height and width big-endian, and one
  // component with id 1, 1 × 1 sampling and quantisation table 0.
  segment(0xC2, {8, static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
                 static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width), 1, 1,
                 0x11, 0});
  // DC table 0: a single 1-bit code for difference category 0.
  std::vector<unsigned char> dht(18, 0);
  // Byte 0 selects DC table 0, bytes 1 to 16 count codes per length, and the last byte is the one
  // symbol, 0.
  dht[1] = 1;
  segment(0xC4, dht);
  // Each scan repeats the same header and four zero bytes of data, so the file grows by the same
  // amount per scan.
  for (int i = 0; i < scans; ++i) {
    segment(0xDA, {1, 1, 0x00, 0, 0, 0});  // DC first scan
    out.insert(out.end(), 4, 0x00);
  }
  // Without the EOI marker the stream ends right after the last scan's data.
  if (finished) out.insert(out.end(), {0xFF, 0xD9});
  File file(path);
  if (std::fwrite(out.data(), 1, out.size(), file.f) != out.size())
    throw std::runtime_error("cannot write " + path);
}

void write_jpeg(const std::string& path, const Planes& p, bool gray, bool jfif, int quality) {
  // Declared first, the File is closed only after the compressor has finished and flushed into it.
  File file(path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.f);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour fields must be set before it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c)  // full-resolution chroma: colours stay close
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // Written right after jpeg_start_compress, so the APP1 marker lands before any image data.
  if (!jfif) {
    static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I',
                                         42,  0,   8,   0,   0, 0, 0,   0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned char* src = &p.rgb[static_cast<std::size_t>(cinfo.next_scanline) * p.width * 3];
    if (gray) {
      // Gray takes R of each pixel; only the first width bytes of row are used.
      for (int x = 0; x < p.width; ++x) row[x] = src[x * 3];
    } else {
      std::memcpy(row.data(), src, row.size());
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

void truncate_file(const std::string& path, long keep) {
  // Throws when the file is missing or cannot be cut. A `keep` beyond the current size extends the
  // file with zero bytes.
  if (::truncate(path.c_str(), keep) != 0) throw std::runtime_error("cannot truncate " + path);
}

uint64_t frame_hash(const std::vector<uint32_t>& pixels) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t p : pixels)
    for (int s = 0; s < 32; s += 8) h = (h ^ ((p >> s) & 0xFF)) * 0x100000001b3ull;
  return h;
}

std::string frame_mismatch(const std::vector<uint32_t>& pixels, int width, int height, uint64_t want,
                           const std::string& name) {
  const uint64_t got = frame_hash(pixels);
  if (got == want) return {};
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (uint32_t p : pixels)
    for (int s : {16, 8, 0}) rgb.push_back(static_cast<unsigned char>(p >> s));
  pngwrite::PngPicture pic;
  pic.width = static_cast<uint32_t>(width);
  pic.height = static_cast<uint32_t>(height);
  pic.rows = rgb.data();
  pic.stride = static_cast<std::size_t>(width) * 3;
  const std::string path = std::string(ZR_TEST_BINARY_DIR) + "/" + name + ".png";
  // A pixel vector that does not hold exactly width × height pixels is reported but not written.
  const bool saved = pixels.size() == static_cast<std::size_t>(width) * height && pngwrite::write_png_file(path, pic);
  // 96 bytes fit the fixed text and both 16-digit hashes, 56 characters in all.
  char text[96];
  std::snprintf(text, sizeof text, "frame hash 0x%016llx, want 0x%016llx; ", static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(want));
  return text + (saved ? "see " + path : "not saved");
}

}  // namespace zr::test
