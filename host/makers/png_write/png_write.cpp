/*
 * Turns PngPicture descriptions into PNG files through libpng, and also assembles small PNG byte
 * streams by hand. write_png_file builds a row pointer table and an RGB palette from the picture's
 * flat buffers, opens the file, then passes everything to write_to, which holds the setjmp that
 * libpng's error path returns to. WriteStruct owns the libpng write and info structures for the
 * length of one write. pack_samples produces rows in PNG's layout, and png_header_bytes and
 * png_chunk_claim_bytes frame their chunks with be32 and chunk, taking each CRC from zlib.
 */
#include "host/makers/png_write/png_write.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace zr::pngwrite {
namespace {

// The info struct is created only when the write struct was, so a null info covers both failures
// and is the one check callers need. Copying is deleted so the destructor runs once for each pair.
struct WriteStruct {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  WriteStruct() = default;
  WriteStruct(const WriteStruct&) = delete;
  WriteStruct& operator=(const WriteStruct&) = delete;
  ~WriteStruct() { png_destroy_write_struct(&png, &info); }
};

// libpng's longjmp lands in this frame and crosses only libpng's own frames.
bool write_to(std::FILE* f, const WriteStruct& w, const PngPicture& p, png_bytepp rows,
              png_const_colorp palette, int palette_size) {
  // A nonzero return means libpng hit an error and jumped back here; the caller's WriteStruct
  // still frees both structures.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, f);
  png_set_IHDR(w.png, w.info, p.width, p.height, p.bit_depth, p.color_type,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.srgb) png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (palette_size > 0) png_set_PLTE(w.png, w.info, palette, palette_size);
  if (!p.palette_alpha.empty())
    png_set_tRNS(w.png, w.info, p.palette_alpha.data(), static_cast<int>(p.palette_alpha.size()),
                 nullptr);
  // gray and red both take transparent[0], so one array serves gray pictures (only the first place
  // read) and RGB pictures. For example, gray level 5 is {5, 0, 0}.
  if (p.transparent_color) {
    png_color_16 c{};
    c.gray = p.transparent[0];
    c.red = p.transparent[0];
    c.green = p.transparent[1];
    c.blue = p.transparent[2];
    png_set_tRNS(w.png, w.info, nullptr, 0, &c);
  }
  png_write_info(w.png, w.info);
  // rows must hold `height` pointers, one for each row of the picture.
  png_write_image(w.png, rows);  // all Adam7 passes when interlaced
  png_write_end(w.png, nullptr);
  return true;
}

// Big-endian, high byte first: 0x01020304 appends 01 02 03 04.
void be32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts only the data, but the CRC covers type and data, so the type is put in front
// of the by-value copy after the length is written. An empty IEND comes to 12 bytes: length 0,
// "IEND", CRC.
void chunk(std::vector<unsigned char>& out, const char* type, std::vector<unsigned char> data) {
  be32(out, static_cast<uint32_t>(data.size()));
  data.insert(data.begin(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
}

}  // namespace

bool write_png_file(const std::string& path, const PngPicture& p) {
  // Checked before the file is opened, so a null picture leaves no empty file behind.
  if (p.rows == nullptr) return false;
  std::vector<png_bytep> rows(p.height);
  // Each pointer sits `stride` bytes after the previous one, so padded buffers work as long as
  // stride covers the row's bytes.
  for (uint32_t y = 0; y < p.height; ++y) rows[y] = const_cast<png_bytep>(p.rows + y * p.stride);
  // One entry for each full R, G, B triple; leftover bytes are dropped. An empty palette gives
  // size 0, and write_to then skips PLTE.
  std::vector<png_color> palette(p.palette.size() / 3);
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {p.palette[i * 3], p.palette[i * 3 + 1], p.palette[i * 3 + 2]};

  // The deleter closes the file on every early return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  const WriteStruct w;
  if (w.info == nullptr ||
      !write_to(f.get(), w, p, rows.data(), palette.data(), static_cast<int>(palette.size())))
    return false;
  // release() hands the file over so the deleter cannot close it twice; fclose's result reports a
  // failed final flush.
  return std::fclose(f.release()) == 0;
}

std::vector<unsigned char> pack_samples(const std::vector<uint16_t>& samples, std::size_t per_row,
                                        int bit_depth) {
  // Bits are rounded up to whole bytes: 5 samples at depth 2 are 10 bits, so 2 bytes.
  const std::size_t row_bytes = (per_row * bit_depth + 7) / 8;
  std::vector<unsigned char> rows(samples.size() / per_row * row_bytes, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    unsigned char* row = &rows[i / per_row * row_bytes];
    const std::size_t bit = i % per_row * bit_depth;
    if (bit_depth == 16) {
      row[bit / 8] = static_cast<unsigned char>(samples[i] >> 8);
      row[bit / 8 + 1] = static_cast<unsigned char>(samples[i]);
    } else {
      // Shifts the sample into place from the high bit, ORed into the zero-filled byte. At depth
      // 2, sample index 1 has bit 2 and shift 8-2-2 = 4, so the value 3 becomes 0x30.
      row[bit / 8] |= static_cast<unsigned char>(samples[i] << (8 - bit_depth - bit % 8));
    }
  }
  return rows;
}

std::vector<unsigned char> png_header_bytes(uint32_t width, uint32_t height, int bit_depth,
                                            int color_type,
                                            const std::vector<unsigned char>& image_data,
                                            bool with_end) {
  // The PNG signature. The IHDR body is width, height, depth and colour type, then zero
  // compression, filter and interlace bytes.
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(bit_depth),
                           static_cast<unsigned char>(color_type), 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  // Always written, even when empty; png_chunk_claim_bytes relies on that.
  chunk(out, "IDAT", image_data);
  if (with_end) chunk(out, "IEND", {});
  return out;
}

std::vector<unsigned char> png_chunk_claim_bytes(uint32_t width, uint32_t height, int color_type,
                                                 const char* type, uint32_t length) {
  std::vector<unsigned char> out = png_header_bytes(width, height, 8, color_type, {}, false);
  // 12 bytes are the empty chunk's length, type and CRC. Cutting them leaves the signature and
  // IHDR, and then the claimed length and the type follow with no data or CRC.
  out.resize(out.size() - 12);  // the empty image data chunk
  be32(out, length);
  out.insert(out.end(), type, type + 4);
  return out;
}

}  // namespace zr::pngwrite
