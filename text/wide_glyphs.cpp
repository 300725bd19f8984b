/*
 * Maps a glyph file read-only, checks its whole layout once in check(), then serves glyph lookups
 * straight from the mapping by binary search over the sorted code-point ranges. The constructor
 * leaves either a mapping with the range and glyph counts cached from the header, or no mapping
 * and a reason in error_. release() drops the mapping and zeroes the counts, and the destructor
 * and the move assignment go through it; moves also take the mapping away, so a moved-from object
 * finds nothing.
 */
#include "text/wide_glyphs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zr {
namespace {

constexpr char kMagic[8] = {'Z', 'R', 'G', 'L', 'Y', 'P', 'H', '1'};
constexpr std::size_t kHeader = 24;
constexpr std::size_t kRange = 12;
// Rows are 2 bytes even for one-cell glyphs, so every glyph takes 32 bytes at 16 rows.
constexpr std::size_t kGlyphBytes = 2 * wide_glyphs::kHeight;
constexpr uint32_t kLastCode = 0x10FFFF;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct range {
  uint32_t first;
  uint32_t count;
  int cells;
  int reserved;
  uint32_t glyph;
};

range range_at(const uint8_t* map, std::size_t i) {
  const uint8_t* p = map + kHeader + i * kRange;
  // The code count is the 16-bit field at byte 4; cells and reserved are the single bytes at 6 and
  // 7.
  return {le32(p), le16(p + 4), p[6], p[7], le32(p + 8)};
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string range_text(std::size_t i) {
  return "range " + std::to_string(i) + " (at byte " + std::to_string(kHeader + i * kRange) + ")";
}

// Why the mapped file cannot be read, or "" when every range and glyph lies
// within it. Sizes are worked out in 64 bits: a 32-bit size_t would wrap.
std::string check(const uint8_t* map, std::size_t size) {
  if (size < sizeof kMagic || std::memcmp(map, kMagic, sizeof kMagic) != 0) return "not a glyph file";
  if (size < kHeader)
    return "truncated: " + std::to_string(size) + " bytes, the header needs " + std::to_string(kHeader);
  const uint32_t height = le32(map + 8), ranges = le32(map + 12), glyphs = le32(map + 16);
  if (height != uint32_t(wide_glyphs::kHeight))
    return "glyphs are " + std::to_string(height) + " rows high, want " + std::to_string(wide_glyphs::kHeight);
  if (le32(map + 20) != 0) return "reserved header word is not 0";
  // Example: 3 ranges and 100 glyphs need 24 + 36 + 3200 = 3260 bytes, and only that exact size
  // passes the two tests below.
  const uint64_t need = kHeader + uint64_t(ranges) * kRange + uint64_t(glyphs) * kGlyphBytes;
  if (size < need)
    return "truncated: " + std::to_string(size) + " bytes, its ranges and glyphs need " + std::to_string(need);
  if (size > need)
    return "too long: " + std::to_string(size) + " bytes, its ranges and glyphs end at " + std::to_string(need);
  uint64_t next_code = 0;  // the lowest code the next range may start at
  for (std::size_t i = 0; i < ranges; ++i) {
    const range r = range_at(map, i);
    if (r.count == 0) return range_text(i) + " holds no codes";
    if (r.cells != 1 && r.cells != 2)
      return range_text(i) + " has glyphs " + std::to_string(r.cells) + " cells wide, want 1 or 2";
    if (r.reserved != 0) return range_text(i) + ": reserved byte is not 0";
    // Worked out in 64 bits so that first glyph plus count cannot wrap back inside the glyph
    // table.
    if (uint64_t(r.glyph) + r.count > glyphs) return range_text(i) + " runs past the glyphs";
    // A range covering 0x3040..0x309F sets next_code to 0x30A0, so the next range may start there
    // at the earliest. This strict ascending order is what lets find() binary-search.
    if (r.first < next_code) return range_text(i) + " is out of order or overlaps the one before";
    const uint64_t last = uint64_t(r.first) + r.count - 1;
    if (last > kLastCode) return range_text(i) + " runs past U+10FFFF";
    next_code = last + 1;
  }
  return "";
}

}  // namespace

wide_glyphs::wide_glyphs(const std::string& path) {
  // Without O_NONBLOCK a FIFO at the path would hold the start-up until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = errno_text("cannot open");
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error_ = errno_text("cannot read");
  } else if (!S_ISREG(st.st_mode)) {
    error_ = "not a regular file";
  } else if (st.st_size == 0) {
    error_ = "empty file";
  } else if (uintmax_t(st.st_size) != std::size_t(st.st_size)) {
    error_ = "too large: " + std::to_string(uintmax_t(st.st_size)) + " bytes";
  } else {
    const std::size_t size = std::size_t(st.st_size);
    // Pages of a private read-only mapping are read in only when a glyph on them is touched.
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      error_ = errno_text("cannot map");
    } else {
      map_ = static_cast<const uint8_t*>(m);
      size_ = size;
    }
  }
  ::close(fd);  // the mapping keeps the file
  if (!map_) return;
  // Checked only once mapped; on failure the mapping is dropped, so usable() is false while
  // error() keeps the reason.
  error_ = check(map_, size_);
  if (!error_.empty()) {
    release();
    return;
  }
  ranges_ = le32(map_ + 12);
  glyphs_ = le32(map_ + 16);
}

wide_glyphs::~wide_glyphs() { release(); }

wide_glyphs::wide_glyphs(wide_glyphs&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      ranges_(std::exchange(other.ranges_, 0)),
      glyphs_(std::exchange(other.glyphs_, 0)),
      error_(std::move(other.error_)) {
  // Leaves the source's reason empty, since a moved-from string's contents are otherwise
  // unspecified.
  other.error_.clear();
}

wide_glyphs& wide_glyphs::operator=(wide_glyphs&& other) noexcept {
  // Without this guard, release() would unmap the very mapping about to be kept.
  if (this != &other) {
    release();
    map_ = std::exchange(other.map_, nullptr);
    size_ = std::exchange(other.size_, 0);
    ranges_ = std::exchange(other.ranges_, 0);
    glyphs_ = std::exchange(other.glyphs_, 0);
    error_ = std::move(other.error_);
    other.error_.clear();
  }
  return *this;
}

void wide_glyphs::release() {
  if (map_) ::munmap(const_cast<uint8_t*>(map_), size_);
  map_ = nullptr;
  size_ = 0;
  ranges_ = 0;
  glyphs_ = 0;
}

std::optional<wide_glyphs::glyph> wide_glyphs::find(char32_t code) const {
  if (!map_ || ranges_ == 0) return std::nullopt;
  // The last range starting at or below `code`.
  std::size_t lo = 0, hi = ranges_;
  // Range lo starts at or below code, or is range 0. With ranges starting at 0x20, 0x3040 and
  // 0x4E00, code 0x3050 ends at lo = 1.
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (le32(map_ + kHeader + mid * kRange) <= code)
      lo = mid;
    else
      hi = mid;
  }
  const range r = range_at(map_, lo);
  // A code below range 0, or in the gap after range lo, has no glyph. The unsigned subtraction
  // runs only once code >= first.
  if (code < r.first || code - r.first >= r.count) return std::nullopt;
  const std::size_t index = r.glyph + (code - r.first);
  // Glyphs begin right after the range table. With 3 ranges and index 5, the rows sit at 24 + 36 +
  // 160 = 220.
  return glyph{map_ + kHeader + ranges_ * kRange + index * kGlyphBytes, r.cells};
}

}  // namespace zr
