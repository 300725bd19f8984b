/*
 * Loads a PSF2 console font through zlib, so gzip and plain files both work. It checks the header
 * against the file's size, copies the glyph bitmaps, and builds a 65536-entry table from code
 * point to glyph. The table comes from the font's Unicode table, or from the glyph numbers when it
 * has none. glyph and pixel read the table and the bitmaps, and render_cell uses them to draw one
 * glyph into a cell of coverage bytes.
 */
#include "host/makers/fontgen/psf.h"

#include <zlib.h>

#include <memory>

namespace zr::fontgen {
namespace {

constexpr uint32_t kPsf2Magic = 0x864ab572;
constexpr uint32_t kHasUnicodeTable = 1;

// Little-endian 32-bit word, as the PSF2 header fields are stored.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct GzClose {
  void operator()(gzFile f) const { gzclose(f); }
};

bool read_all(const std::string& path, std::vector<uint8_t>& out) {
  // gzread reads a file that is not gzip as it stands.
  std::unique_ptr<gzFile_s, GzClose> f(gzopen(path.c_str(), "rb"));
  if (!f) return false;
  uint8_t buf[16384];
  for (;;) {
    int n = gzread(f.get(), buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buf, buf + n);
  }
}

// One UTF-8 sequence from [p, end); advances p. Returns nothing on bad input.
std::optional<uint32_t> next_utf8(const uint8_t*& p, const uint8_t* end) {
  uint8_t b = *p++;
  // Counts the continuation bytes from the lead byte's high bits; a lone continuation byte, or
  // 0xF8 and above, is refused.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return std::nullopt;
  // Keeps the lead byte's payload bits with mask 0x1F, 0x0F or 0x07; for C3 A9 this gives 0x03 <<
  // 6 | 0x29 = 0xE9.
  uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (*p++ & 0x3F);
  }
  return cp;
}

}  // namespace

int psf_font::glyph(uint32_t code) const {
  return code < glyph_of_code.size() ? glyph_of_code[code] : -1;
}

bool psf_font::pixel(int g, int x, int y) const {
  const uint8_t* row = glyphs.data() + size_t(g) * glyph_bytes + size_t(y) * row_bytes;
  // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20.
  return row[x / 8] & (0x80 >> (x % 8));
}

std::optional<psf_font> read_psf(const std::string& path, std::string& error) {
  std::vector<uint8_t> d;
  if (!read_all(path, d)) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  if (d.size() < 32 || le32(d.data()) != kPsf2Magic) {
    error = path + " is not a PSF2 font";
    return std::nullopt;
  }
  // Header words at byte offsets 8 to 28: header size, flags, glyph count, bytes per glyph,
  // height, width.
  uint32_t header = le32(&d[8]), flags = le32(&d[12]), count = le32(&d[16]);
  uint32_t bytes = le32(&d[20]), height = le32(&d[24]), width = le32(&d[28]);
  // Rows round up to whole bytes: width 9 gives 2 a row, so 16 rows need 32 bytes.
  uint64_t row_bytes = (width + 7) / 8;
  if (width == 0 || height == 0 || width > 64 || height > 64 || bytes != row_bytes * height ||
      header < 32 || count == 0 || count > 65536 ||
      uint64_t(header) + uint64_t(count) * bytes > d.size()) {
    error = path + ": bad PSF2 header";
    return std::nullopt;
  }
  psf_font f;
  f.width = int(width);
  f.height = int(height);
  f.row_bytes = int(row_bytes);
  f.glyph_bytes = int(bytes);
  f.glyphs.assign(d.begin() + header, d.begin() + header + size_t(count) * bytes);
  f.glyph_of_code.assign(0x10000, -1);
  if (!(flags & kHasUnicodeTable)) {
    // Without a table glyph numbers are the codes.
    for (uint32_t g = 0; g < count; ++g) f.glyph_of_code[g] = int32_t(g);
    return f;
  }
  // Per glyph: single code points, then 0xFE-started sequences, ended by 0xFF.
  const uint8_t* p = d.data() + header + size_t(count) * bytes;
  const uint8_t* end = d.data() + d.size();
  // Entries are taken in glyph order; if the table ends early, the remaining glyphs keep no codes.
  for (uint32_t g = 0; g < count && p < end; ++g) {
    bool in_sequence = false;
    while (p < end && *p != 0xFF) {
      if (*p == 0xFE) {
        in_sequence = true;
        ++p;
        continue;
      }
      auto cp = next_utf8(p, end);
      if (!cp) {
        error = path + ": bad Unicode table";
        return std::nullopt;
      }
      // Only single code points below 0x10000 are mapped, and the first glyph naming a code keeps
      // it.
      if (!in_sequence && *cp < 0x10000 && f.glyph_of_code[*cp] < 0) f.glyph_of_code[*cp] = int32_t(g);
    }
    // Steps over the 0xFF that ends this glyph's entries.
    ++p;
  }
  return f;
}

std::vector<uint8_t> render_cell(const psf_font& font, uint32_t code, int width, int height) {
  std::vector<uint8_t> cell(size_t(width) * height, 0);
  int g = font.glyph(code);
  if (g < 0) return cell;
  // Centres the glyph both ways: an 8-wide glyph in a 16-wide cell starts at column 4. A glyph
  // larger than the cell gets a negative offset, and its pixels outside the cell are clipped.
  int left = (width - font.width) / 2;
  int top = (height - font.height) / 2;
  for (int y = 0; y < font.height; ++y) {
    for (int x = 0; x < font.width; ++x) {
      int cx = x + left, cy = y + top;
      if (cx >= 0 && cx < width && cy >= 0 && cy < height && font.pixel(g, x, y))
        cell[size_t(cy) * width + cx] = 255;
    }
  }
  return cell;
}

}  // namespace zr::fontgen
