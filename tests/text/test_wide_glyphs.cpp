// The wide glyph file: made from GNU Unifont and read back against the
// source lines, and every kind of bad file refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/makers/fontgen/wide_glyph_file.h"
#include "tests/support/test_support.h"
#include "text/wide_glyphs.h"

namespace {

using rows = std::array<uint8_t, 32>;

// cells is the glyph's width in 8-pixel cells, with 0 meaning the code was not found. bits holds
// 16 rows of two bytes each, row r at bytes 2r and 2r + 1; for a one-cell glyph the second byte of
// each row stays 0.
struct source_glyph {
  int cells = 0;
  rows bits{};
};

// The glyph of `code` straight from a .hex line: 2 or 4 hex digits a row.
source_glyph from_hex(const std::string& hex_path, uint32_t code) {
  // "%04X:" pads to at least four upper-case digits, so 0x4E2D gives "4E2D:" and 0x1F600 gives
  // "1F600:". rfind at position 0 matches only a line that starts with it.
  char want[16];
  std::snprintf(want, sizeof want, "%04X:", unsigned(code));
  std::ifstream in(hex_path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(want, 0) != 0) continue;
    const std::string digits = line.substr(line.find(':') + 1);
    source_glyph g;
    // 32 hex digits make one cell and 64 make two.
    g.cells = int(digits.size() / 32);
    // Source byte b of a row lies at hex offset (row * cells + b) * 2. For example, row 3 byte 1
    // of a wide glyph is at offset 14, and it is stored at 3 * 2 + 1 = 7 whatever the width.
    for (int row = 0; row < 16; ++row)
      for (int b = 0; b < g.cells; ++b)
        g.bits[size_t(row * 2 + b)] =
            uint8_t(std::stoul(digits.substr(size_t((row * g.cells + b) * 2), 2), nullptr, 16));
    return g;
  }
  return {};
}

// Copies exactly 32 bytes of the found glyph so it compares whole with source_glyph::bits.
rows found_rows(const zr::wide_glyphs::glyph& g) {
  rows r;
  std::copy(g.rows, g.rows + r.size(), r.begin());
  return r;
}

TEST(WideGlyphs, MadeFromUnifontReadsBackItsSource) {
  const std::string hex = ZR_UNIFONT_HEX;
  zr::test::TempDir dir;
  std::string err;
  // The source is the full Unifont .hex file; the writer reports the glyph count it wrote, and the
  // reader must agree with it.
  const auto made = zr::fontgen::write_wide_glyphs(hex, dir.at("wide.glyphs"), err);
  ASSERT_TRUE(made) << err;
  zr::wide_glyphs glyphs(dir.at("wide.glyphs"));
  ASSERT_TRUE(glyphs.usable()) << glyphs.error();
  EXPECT_EQ(glyphs.error(), "");
  EXPECT_EQ(glyphs.glyph_count(), made->glyphs);
  EXPECT_GT(made->glyphs, 30000u);

  // あ ポ 中 红 한 Ａ ｱ 。
  for (char32_t c : {0x3042, 0x30DD, 0x4E2D, 0x7EA2, 0xD55C, 0xFF21, 0xFF71, 0x3002}) {
    // Each sample is checked against its own line of the source, both for width and for all 32
    // bytes.
    const source_glyph want = from_hex(hex, c);
    ASSERT_NE(want.cells, 0) << std::hex << unsigned(c);
    const auto got = glyphs.find(c);
    ASSERT_TRUE(got) << std::hex << unsigned(c);
    EXPECT_EQ(got->cells, want.cells) << std::hex << unsigned(c);
    EXPECT_EQ(found_rows(*got), want.bits) << std::hex << unsigned(c);
  }
  EXPECT_EQ(glyphs.find(0xFF71)->cells, 1);
  // In the source, outside the blocks: é, ㄅ between katakana and the jamo, 😀.
  for (char32_t c : {0x00E9, 0x3105, 0x1F600, 0x10FFFF}) EXPECT_FALSE(glyphs.find(c)) << std::hex << unsigned(c);

  // A moved-from reader holds nothing.
  zr::wide_glyphs moved = std::move(glyphs);
  // The moved-to reader keeps the glyphs; the moved-from one must act like a reader that never
  // opened a file.
  EXPECT_TRUE(moved.find(0x4E2D));
  EXPECT_FALSE(glyphs.usable());
  EXPECT_FALSE(glyphs.find(0x4E2D));
  EXPECT_EQ(glyphs.glyph_count(), 0u);
}

TEST(WideGlyphs, GeneratorSplitsRangesAndRefusesBadSources) {
  zr::test::TempDir dir;
  // The small source has a line outside the blocks, a CRLF ending, a gap at 3043, a blank line, a
  // narrow then a wide neighbour, a lower-case code, and a code past the blocks.
  const std::string wide(64, '1'), narrow = std::string(30, '0') + "FF";
  // ぁ あ, no ぃ, い; then ｱ narrow and ｲ wide; A and 😀 lie outside the blocks.
  ASSERT_TRUE(zr::test::write_file(dir.at("small.hex"), "0041:" + narrow + "\n3041:" + wide + "\r\n3042:" + wide +
                                                            "\n3044:" + wide + "\n\nFF71:" + narrow + "\nff72:" + wide +
                                                            "\n1F600:" + wide + "\n"));
  std::string err;
  const auto made = zr::fontgen::write_wide_glyphs(dir.at("small.hex"), dir.at("small.glyphs"), err);
  ASSERT_TRUE(made) << err;
  // The five glyphs are 3041, 3042, 3044, FF71 and FF72. They form four ranges because the gap
  // splits 3041-3042 from 3044, and the width change splits FF71 from FF72.
  EXPECT_EQ(made->glyphs, 5u);
  EXPECT_EQ(made->ranges, 4u);
  // The file is a 24-byte header, 12 bytes for each range and 32 for each glyph: 24 + 48 + 160 =
  // 232.
  EXPECT_EQ(made->bytes, 24u + 4 * 12 + 5 * 32);
  zr::wide_glyphs glyphs(dir.at("small.glyphs"));
  ASSERT_TRUE(glyphs.usable()) << glyphs.error();
  EXPECT_FALSE(glyphs.find(0x3043));  // inside a block, absent from the source
  EXPECT_FALSE(glyphs.find(0x41));
  ASSERT_TRUE(glyphs.find(0x3044));
  ASSERT_TRUE(glyphs.find(0xFF71));
  EXPECT_EQ(glyphs.find(0xFF71)->cells, 1);
  // The narrow glyph's only set row is its last; that row's one byte lands at index 30 and its
  // second byte stays 0.
  EXPECT_EQ(glyphs.find(0xFF71)->rows[30], 0xFF);
  EXPECT_EQ(glyphs.find(0xFF71)->rows[31], 0);
  EXPECT_EQ(glyphs.find(0xFF72)->cells, 2);

  // The same source gzipped gives the same file; cut short, it is refused.
  const std::string source = zr::test::read_file(dir.at("small.hex"));
  gzFile gz = gzopen(dir.at("small.hex.gz").c_str(), "wb");
  ASSERT_TRUE(gz);
  ASSERT_EQ(gzwrite(gz, source.data(), unsigned(source.size())), int(source.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);
  ASSERT_TRUE(zr::fontgen::write_wide_glyphs(dir.at("small.hex.gz"), dir.at("gz.glyphs"), err)) << err;
  EXPECT_EQ(zr::test::read_file(dir.at("gz.glyphs")), zr::test::read_file(dir.at("small.glyphs")));
  const std::string packed = zr::test::read_file(dir.at("small.hex.gz"));
  // Cutting 12 bytes removes the 8-byte gzip trailer and part of the compressed data.
  ASSERT_TRUE(zr::test::write_file(dir.at("small.hex.gz"), packed.substr(0, packed.size() - 12)));
  EXPECT_FALSE(zr::fontgen::write_wide_glyphs(dir.at("small.hex.gz"), dir.at("gz.glyphs"), err));
  EXPECT_EQ(err, "cannot read " + dir.at("small.hex.gz") + ": unexpected end of file");

  // A failed run leaves the file it would replace as it was, and no other.
  const std::string out = dir.at("out.glyphs");
  // out.glyphs holds "before" so each failed run below can be seen to leave it untouched.
  ASSERT_TRUE(zr::test::write_file(out, "before"));
  const struct {
    std::string text;
    const char* reason;
  } bad[] = {
      {"3041:", "line 1: the glyph is 0 hex digits"},
      {"3041\n", "line 1: no ':'"},
      {"0041:0\n", "line 1: the glyph is 1 hex digits"},
      {"3041:" + wide + "\n3042:" + wide + "\n30G2:" + wide + "\n", "line 3: the code point is not hex"},
      {"3041:Z" + wide.substr(1) + "\n", "line 1: the glyph is not hex"},
      {"1234567:" + wide + "\n", "not 1 to 6 hex digits"},
      {"110000:" + wide + "\n", "past U+10FFFF"},
      {"3041:" + wide + "\n3041:" + wide + "\n", "line 2: a second glyph"},
      {"3041:" + wide + wide + "\n", "32 pixels wide"},
      {"0041:" + narrow + "\n", "no glyphs"},
  };
  for (const auto& b : bad) {
    ASSERT_TRUE(zr::test::write_file(dir.at("bad.hex"), b.text));
    EXPECT_FALSE(zr::fontgen::write_wide_glyphs(dir.at("bad.hex"), out, err)) << b.text;
    EXPECT_NE(err.find(b.reason), std::string::npos) << b.text << ": " << err;
  }
  EXPECT_FALSE(zr::fontgen::write_wide_glyphs(dir.at("none.hex"), out, err));
  EXPECT_EQ(err, "cannot read " + dir.at("none.hex") + ": No such file or directory");
  EXPECT_EQ(zr::test::read_file(out), "before");
  // The six entries are small.hex, small.glyphs, small.hex.gz, gz.glyphs, out.glyphs and bad.hex;
  // none.hex was never made.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 6);  // the sources and outputs above: no temporary left
}

// The pieces of a glyph file, little-endian.
std::string u32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// An 8-byte magic followed by four 32-bit words gives the 24-byte header.
std::string header(uint32_t height, uint32_t ranges, uint32_t glyphs, uint32_t reserved = 0,
                   const char* magic = "ZRGLYPH1") {
  return magic + u32(height) + u32(ranges) + u32(glyphs) + u32(reserved);
}
// Each range takes 12 bytes: the first code, a 16-bit count, the width in cells, a reserved byte
// and the index of its first glyph.
std::string range(uint32_t first, uint16_t count, uint8_t cells, uint32_t glyph, uint8_t reserved = 0) {
  return u32(first) + char(count) + char(count >> 8) + char(cells) + char(reserved) + u32(glyph);
}
// Byte i is (i * 7 + i / 32 + 1) mod 256, so glyph k's byte j is (225k + 7j + 1) mod 256. The
// three glyphs used here therefore differ, and a lookup that picked the wrong one would fail the
// comparison.
std::string glyph_bytes(uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n * 32; ++i) s += char(i * 7 + i / 32 + 1);
  return s;
}

TEST(WideGlyphs, BadFilesAreRefusedWithTheirReason) {
  zr::test::TempDir dir;
  // あ い ｱ: two wide, one narrow.
  const std::string good = header(16, 2, 3) + range(0x3042, 2, 2, 0) + range(0xFF71, 1, 1, 2) + glyph_bytes(3);
  ASSERT_TRUE(zr::test::write_file(dir.at("good"), good));
  {
    zr::wide_glyphs g(dir.at("good"));
    ASSERT_TRUE(g.usable()) << g.error();
    EXPECT_EQ(g.glyph_count(), 3u);
    const std::string all = glyph_bytes(3);
    ASSERT_TRUE(g.find(0x3043));
    // 3043 is the second code of the first range, so its glyph is index 1, bytes 32 to 63.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.find(0x3043)->rows), 32), all.substr(32, 32));
    ASSERT_TRUE(g.find(0xFF71));
    EXPECT_EQ(g.find(0xFF71)->cells, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.find(0xFF71)->rows), 32), all.substr(64, 32));
    // These are the codes just outside each range, plus 0.
    for (char32_t c : {0x3041, 0x3044, 0xFF70, 0xFF72, 0x0}) EXPECT_FALSE(g.find(c)) << std::hex << unsigned(c);
  }

  // In the count cases, 0x15555556 * 12 = 0x100000008 keeps 8 in 32 bits and 0x08000001 * 32 =
  // 0x100000020 keeps 32. The files are sized to those wrapped totals yet must still be called
  // truncated.
  struct bad_file {
    const char* name;
    std::string bytes;
    const char* reason;
  } bad[] = {
      {"empty", "", "empty"},
      {"magic", header(16, 2, 3, 0, "ZRGLYPH2") + good.substr(24), "not a glyph file"},
      {"short magic", "ZRGL", "not a glyph file"},
      {"short header", good.substr(0, 20), "truncated: 20 bytes, the header needs 24"},
      {"height", header(8, 2, 3) + good.substr(24), "8 rows high"},
      {"header word", header(16, 2, 3, 1) + good.substr(24), "reserved"},
      {"cut in the ranges", good.substr(0, 24 + 17), "truncated: 41 bytes, its ranges and glyphs need 144"},
      {"cut in the glyphs", good.substr(0, good.size() - 1), "truncated: 143 bytes"},
      {"one byte long", good + "x", "too long: 145 bytes"},
      // 12 R and 32 G each wrap to a small size in 32 bits.
      {"range count", header(16, 0x15555556, 1) + std::string(8, '\0') + glyph_bytes(1), "truncated"},
      {"glyph count", header(16, 0, 0x08000001) + glyph_bytes(1), "truncated"},
      {"past the glyphs", header(16, 1, 2) + range(0x3042, 3, 2, 0) + glyph_bytes(2),
       "range 0 (at byte 24) runs past the glyphs"},
      {"first past the glyphs", header(16, 1, 2) + range(0x3042, 1, 2, 2) + glyph_bytes(2), "past the glyphs"},
      {"out of order", header(16, 2, 2) + range(0xFF71, 1, 1, 0) + range(0x3042, 1, 2, 1) + glyph_bytes(2),
       "range 1 (at byte 36) is out of order"},
      {"overlapping", header(16, 2, 3) + range(0x3042, 2, 2, 0) + range(0x3043, 1, 1, 2) + glyph_bytes(3), "overlaps"},
      {"cells 3", header(16, 1, 1) + range(0x3042, 1, 3, 0) + glyph_bytes(1), "3 cells wide"},
      {"cells 0", header(16, 1, 1) + range(0x3042, 1, 0, 0) + glyph_bytes(1), "0 cells wide"},
      {"no codes", header(16, 1, 1) + range(0x3042, 0, 2, 0) + glyph_bytes(1), "holds no codes"},
      {"range byte", header(16, 1, 1) + range(0x3042, 1, 2, 0, 5) + glyph_bytes(1), "reserved byte"},
      {"past the last code", header(16, 1, 2) + range(0x10FFFF, 2, 2, 0) + glyph_bytes(2), "past U+10FFFF"},
  };
  // A refused reader must report no glyphs and find nothing, even codes the good file holds.
  auto refused = [](const zr::wide_glyphs& g, const std::string& name) {
    EXPECT_FALSE(g.usable()) << name;
    EXPECT_EQ(g.glyph_count(), 0u) << name;
    for (char32_t c : {0x3042, 0x3043, 0xFF71}) EXPECT_FALSE(g.find(c)) << name;
  };
  for (const bad_file& b : bad) {
    ASSERT_TRUE(zr::test::write_file(dir.at(b.name), b.bytes));
    zr::wide_glyphs g(dir.at(b.name));
    refused(g, b.name);
    EXPECT_NE(g.error().find(b.reason), std::string::npos) << b.name << ": " << g.error();
  }
  zr::wide_glyphs missing(dir.at("missing"));
  refused(missing, "missing");
  EXPECT_EQ(missing.error(), "cannot open: No such file or directory");
  // A directory and a FIFO are both refused before any read, with the same reason.
  zr::wide_glyphs folder(dir.path());
  refused(folder, "folder");
  EXPECT_EQ(folder.error(), "not a regular file");
  ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
  zr::wide_glyphs fifo(dir.at("fifo"));
  refused(fifo, "fifo");
  EXPECT_EQ(fifo.error(), "not a regular file");
  // A reader made with no path is unusable but has an empty error.
  zr::wide_glyphs none;
  refused(none, "none");
  EXPECT_EQ(none.error(), "");
}

}  // namespace
