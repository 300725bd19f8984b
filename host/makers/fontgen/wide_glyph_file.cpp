/*
 * Turns a hex glyph source, gzip or plain, into a binary glyph file for the kana, CJK, Hangul and
 * fullwidth blocks. write_wide_glyphs splits the text into lines, and parse_line checks each one,
 * keeping in-block glyphs 8 or 16 pixels wide in a map ordered by code. layout groups consecutive
 * codes of one width into ranges and lays out a header, a range table and the bitmaps.
 * write_replacing then puts the result in place through a temporary file. Any bad line stops the
 * run, with its line number in the error.
 */
#include "host/makers/fontgen/wide_glyph_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace zr::fontgen {
namespace {

constexpr int kHeight = 16;  // text/wide_glyphs.h's kHeight
// Range counts are stored in 16 bits, so a longer run of codes is split into runs of at most
// 0xFFFF.
constexpr uint32_t kMaxRun = 0xFFFF;

// The blocks the built-in glyphs leave to this file.
constexpr uint32_t kBlocks[][2] = {
    {0x3000, 0x303F},  // CJK symbols and punctuation
    {0x3040, 0x309F},  // hiragana
    {0x30A0, 0x30FF},  // katakana
    {0x3130, 0x318F},  // Hangul compatibility jamo
    {0x31F0, 0x31FF},  // katakana phonetic extensions
    {0x4E00, 0x9FFF},  // CJK unified ideographs
    {0xAC00, 0xD7A3},  // Hangul syllables
    {0xFF00, 0xFFEF},  // halfwidth and fullwidth forms
};

bool in_blocks(uint32_t code) {
  for (const auto& b : kBlocks)
    if (code >= b[0] && code <= b[1]) return true;
  return false;
}

struct GzClose {
  void operator()(gzFile f) const { gzclose(f); }
};

bool read_all(const std::string& path, std::string& out, std::string& error) {
  // Cleared so that a null gzopen with no errno set is reported as out of memory.
  errno = 0;
  std::unique_ptr<gzFile_s, GzClose> f(gzopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot read " + path + ": " + (errno ? std::strerror(errno) : "out of memory");
    return false;
  }
  char buf[65536];
  for (;;) {
    const int n = gzread(f.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      continue;
    }
    // A cut gzip stream ends with 0 bytes read and the error kept.
    int code = Z_OK;
    std::string_view what = gzerror(f.get(), &code);
    // A clean end only when nothing was read and zlib reports no error.
    if (n == 0 && code == Z_OK) return true;
    if (what.starts_with(path + ": ")) what.remove_prefix(path.size() + 2);  // zlib names the file too
    // Z_ERRNO means a system call failed, so errno's text replaces zlib's.
    error = "cannot read " + path + ": " + (code == Z_ERRNO ? std::strerror(errno) : std::string(what));
    return false;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// cells is the row width in bytes, one per 8 pixels; rows keeps at most the first two bytes of
// each row, with the second zero for a one-cell glyph.
struct source_glyph {
  int cells;
  std::array<uint8_t, 2 * kHeight> rows;  // 2 bytes a row, as the file holds them
};

// One "XXXX:hexdigits" line; glyphs outside the blocks are checked and dropped.
bool parse_line(std::string_view line, std::map<uint32_t, source_glyph>& glyphs, std::string& why) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    why = "no ':' after the code point";
    return false;
  }
  if (colon == 0 || colon > 6) {
    why = "the code point is not 1 to 6 hex digits";
    return false;
  }
  uint32_t code = 0;
  for (size_t i = 0; i < colon; ++i) {
    const int d = hex_digit(line[i]);
    if (d < 0) {
      why = "the code point is not hex";
      return false;
    }
    code = code << 4 | uint32_t(d);
  }
  if (code > 0x10FFFF) {
    why = "the code point is past U+10FFFF";
    return false;
  }
  const std::string_view bits = line.substr(colon + 1);
  // 2 to 8 hex digits a row: 8, 16, 24 or 32 pixels wide.
  if (bits.empty() || bits.size() % (2 * kHeight) != 0 || bits.size() > 8 * kHeight) {
    why = "the glyph is " + std::to_string(bits.size()) + " hex digits, not 16 rows of 8 to 32 pixels";
    return false;
  }
  // cells is the digit count over 32: 32 digits give 1, 64 give 2, up to 128 giving 4.
  source_glyph g{int(bits.size() / (2 * kHeight)), {}};
  for (size_t i = 0; i < bits.size(); i += 2) {
    const int hi = hex_digit(bits[i]), lo = hex_digit(bits[i + 1]);
    if (hi < 0 || lo < 0) {
      why = "the glyph is not hex";
      return false;
    }
    // Digit pair i/2 splits into row and byte: with 2 cells, pair 5 is row 2, byte 1. Bytes past
    // the second are hex-checked but not kept.
    const size_t row = i / 2 / size_t(g.cells), byte = i / 2 % size_t(g.cells);
    if (byte < 2) g.rows[row * 2 + byte] = uint8_t(hi << 4 | lo);
  }
  // Glyphs outside the blocks return before the width and duplicate checks, so only in-block
  // glyphs must be 8 or 16 wide and unique.
  if (!in_blocks(code)) return true;
  if (g.cells > 2) {
    why = "the glyph is " + std::to_string(g.cells * 8) + " pixels wide; the file holds 8 and 16";
    return false;
  }
  if (!glyphs.emplace(code, g).second) {
    why = "a second glyph for the same code point";
    return false;
  }
  return true;
}

// Little-endian, low byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> layout(const std::map<uint32_t, source_glyph>& glyphs, size_t& range_count) {
  struct range {
    uint32_t first, count;
    int cells;
  };
  std::vector<range> ranges;
  // The map gives ascending codes, so a run grows only from its last entry. 0x3041, 0x3042 and
  // 0x3044, all two cells wide, make ranges (0x3041, 2) and (0x3044, 1).
  for (const auto& [code, g] : glyphs) {
    range* last = ranges.empty() ? nullptr : &ranges.back();
    if (last && last->first + last->count == code && last->cells == g.cells && last->count < kMaxRun)
      ++last->count;
    else
      ranges.push_back({code, 1, g.cells});
  }
  // A 24-byte header: the tag, then height, range count, glyph count and a zero word.
  std::vector<uint8_t> out = {'Z', 'R', 'G', 'L', 'Y', 'P', 'H', '1'};
  put32(out, kHeight);
  put32(out, uint32_t(ranges.size()));
  put32(out, uint32_t(glyphs.size()));
  put32(out, 0);
  uint32_t next_glyph = 0;
  for (const range& r : ranges) {
    // Each range entry is 12 bytes: first code, 16-bit count, cells, a zero byte and the index of
    // the range's first glyph.
    put32(out, r.first);
    out.push_back(uint8_t(r.count));
    out.push_back(uint8_t(r.count >> 8));
    out.push_back(uint8_t(r.cells));
    out.push_back(0);
    put32(out, next_glyph);
    next_glyph += r.count;
  }
  // Every glyph takes 32 bytes whatever its width, in the same code order, so glyph n starts at 24
  // + 12 * ranges + 32 * n.
  for (const auto& entry : glyphs) out.insert(out.end(), entry.second.rows.begin(), entry.second.rows.end());
  range_count = ranges.size();
  return out;
}

// Writes `data` to a temporary file beside `path`, then renames it over
// `path`, so a failed run leaves no half-written file.
bool write_replacing(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
  std::string tmp = path + ".XXXXXX";
  // mkstemp fills in the six X's and creates the file with mode 0600, which is why fchmod follows.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0644) == 0;
  // Short writes go on from `done`, an interrupted call is retried, and a write of zero bytes
  // counts as failure.
  for (size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    done += ok ? size_t(n) : 0;
  }
  if (!ok) error = "cannot write " + tmp + ": " + std::strerror(errno);
  // A close failure is reported only when the writes succeeded, so the first error is the one
  // kept.
  if (::close(fd) != 0 && ok) {
    error = "cannot write " + tmp + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
    ok = false;
  }
  // On any failure the temporary file is removed and `path` is left as it was.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::optional<wide_glyph_summary> write_wide_glyphs(const std::string& hex_path, const std::string& out_path,
                                                    std::string& error) {
  std::string text;
  if (!read_all(hex_path, text, error)) return std::nullopt;
  std::map<uint32_t, source_glyph> glyphs;
  size_t line_no = 0;
  // Lines are split by hand. A last line without a newline ends at the text's end, and pos = end +
  // 1 then stops the loop.
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++line_no;
    // CRLF line ends are accepted; blank lines still count toward the line numbers.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string why;
    if (!parse_line(line, glyphs, why)) {
      error = hex_path + " line " + std::to_string(line_no) + ": " + why;
      return std::nullopt;
    }
  }
  // Only in-block glyphs are kept, so a file whose glyphs all lie elsewhere fails here.
  if (glyphs.empty()) {
    error = hex_path + " has no glyphs for the kana, CJK, Hangul or fullwidth blocks";
    return std::nullopt;
  }
  wide_glyph_summary summary;
  const std::vector<uint8_t> file = layout(glyphs, summary.ranges);
  if (!write_replacing(out_path, file, error)) return std::nullopt;
  // Sizes come from the bytes actually laid out and the glyphs kept, after the write has
  // succeeded.
  summary.bytes = file.size();
  summary.glyphs = glyphs.size();
  return summary;
}

}  // namespace zr::fontgen
