#include "image/picture_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/load_budget.h"
#include "base/log_text.h"
#include "base/sys_path.h"
#include "image/frame.h"
#include "image/image_limits.h"
#include "image/pixel_alloc.h"

namespace zr {

namespace {

// Raised whenever what an entry holds, or how, changes: an entry of another
// layout is never read, and goes at the next clean-up.
constexpr std::uint32_t kLayout = 1;
constexpr unsigned char kMagic[8] = {'Z', 'R', 'P', 'I', 'C', 'T', '\r', '\n'};
constexpr const char* kSuffix = ".zrpic";
constexpr const char* kUnfinished = ".zrpic.tmp";

// The display's pixels a converted record holds: 32-bit words X, R, G, B from
// the top byte, little-endian (DRM's XRGB8888).
constexpr std::uint32_t kPixelFormat = 'X' | 'R' << 8 | '2' << 16 | '4' << 24;
static_assert(kFrameBitsPerPixel == 32, "entries hold 32-bit display words");

enum section : int { pixels, alpha, rows, sections };
constexpr std::uint32_t has_alpha = 1, has_rows = 2;  // header::planes

// The entry's header. The sections follow it in order, each as chunks of at
// most kChunk of its bytes: the chunk's stored length (32 bits), then its
// bytes as they are (the same length) or as an LZ4 block (fewer). Last, the
// checksum: XXH3-64 of the sections' bytes as stored, then of the header.
// Chunks keep what reading and writing hold at once small. Fields are this
// device's own integers: an entry never leaves the device that wrote it, and
// one of another build fails its checks.
struct header {
  unsigned char magic[8];
  std::uint32_t layout;
  std::uint32_t header_bytes;
  // The key.
  unsigned char source_hash[16];
  std::uint64_t source_size;
  std::uint32_t form;
  std::uint32_t pixel_format;
  std::int32_t frame_width;
  std::int32_t frame_height;
  // The record.
  std::int32_t width;
  std::int32_t height;
  std::int32_t crop_x;
  std::int32_t crop_y;
  std::int32_t picture_width;
  std::uint32_t planes;
  // Each section's bytes as the record holds them, and as stored.
  std::uint64_t raw[sections];
  std::uint64_t stored[sections];
};
static_assert(sizeof(header) == 128 && offsetof(header, raw) == 80, "no padding, the same on every build");
using checksum = std::uint64_t;
using chunk_length = std::uint32_t;
constexpr std::size_t kChunk = 64 * 1024;

std::uint64_t chunks_of(std::uint64_t raw) { return (raw + kChunk - 1) / kChunk; }

std::uint32_t pixel_bytes(bmap_form form) { return form == bmap_form::rgb ? 3 : 4; }

// A header of this layout for `key`, the record's fields empty.
header header_of(const picture_key& key) {
  header h{};
  std::memcpy(h.magic, kMagic, sizeof h.magic);
  h.layout = kLayout;
  h.header_bytes = sizeof h;
  std::memcpy(h.source_hash, key.source_hash, sizeof h.source_hash);
  h.source_size = key.source_size;
  h.form = static_cast<std::uint32_t>(key.form);
  h.pixel_format = kPixelFormat;
  h.frame_width = key.frame_width;
  h.frame_height = key.frame_height;
  return h;
}

bool key_matches(const header& h, const picture_key& key) {
  return std::memcmp(h.source_hash, key.source_hash, sizeof h.source_hash) == 0 &&
         h.source_size == key.source_size && h.form == static_cast<std::uint32_t>(key.form) &&
         h.pixel_format == kPixelFormat && h.frame_width == key.frame_width &&
         h.frame_height == key.frame_height;
}

// Whether the record's numbers describe a picture within the limits, and
// the sections are the sizes such a record's buffers have. The row table's
// own content is checked once it is unpacked.
bool record_sound(const header& h) {
  const std::uint64_t pb = pixel_bytes(static_cast<bmap_form>(h.form));
  if (h.width < 0 || h.height < 0 || h.crop_x < 0 || h.crop_y < 0 || h.picture_width < 1) return false;
  if ((h.width == 0) != (h.height == 0)) return false;
  const std::uint64_t area = std::uint64_t(h.width) * std::uint64_t(h.height);
  if (area > kMaxImagePixels || std::uint64_t(h.picture_width) > kMaxImagePixels) return false;
  if (std::int64_t(h.crop_x) + h.width > h.picture_width) return false;
  if ((std::uint64_t(h.crop_y) + std::uint64_t(h.height)) * std::uint64_t(h.picture_width) > kMaxImagePixels)
    return false;
  const bool alpha_plane = h.planes & has_alpha, row_table = h.planes & has_rows;
  if (h.planes & ~(has_alpha | has_rows)) return false;
  if (row_table && (!alpha_plane || h.height == 0)) return false;
  if (h.form == static_cast<std::uint32_t>(bmap_form::fullscreen) &&
      (alpha_plane || h.crop_x != 0 || h.crop_y != 0 || h.width != h.picture_width))
    return false;
  // Without a row table every pixel of the rectangle is kept; with one, as
  // many as its spans add up to, at most the rectangle's.
  if (h.raw[pixels] % pb != 0) return false;
  const std::uint64_t kept = h.raw[pixels] / pb;
  if (row_table ? kept > area || kept == 0 : kept != area) return false;
  if (h.raw[alpha] != (alpha_plane ? kept : 0)) return false;
  if (h.raw[rows] != (row_table ? std::uint64_t(h.height) * sizeof(bmap_row) : 0)) return false;
  // Each chunk is stored in at most its own bytes and its length; the
  // record is held whole while it is read.
  for (int s = 0; s < sections; ++s)
    if (h.stored[s] > h.raw[s] + chunks_of(h.raw[s]) * sizeof(chunk_length)) return false;
  return h.raw[pixels] + h.raw[alpha] + h.raw[rows] <= kLoadBudgetBytes;
}

std::uint64_t entry_bytes(const header& h) {
  return sizeof h + h.stored[pixels] + h.stored[alpha] + h.stored[rows] + sizeof(checksum);
}

// The row table of a record: spans within the rectangle, packed one after
// the other, holding `kept` pixels, the last row not empty.
bool rows_sound(const bmap_row* table, std::int32_t width, std::int32_t height, std::uint64_t kept) {
  std::uint64_t at = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    const bmap_row& r = table[y];
    if (r.at != at || r.x0 < 0 || r.x0 > r.x1 || r.x1 > width) return false;
    at += std::uint64_t(r.x1 - r.x0);
  }
  return at == kept && table[height - 1].x1 > table[height - 1].x0;
}

struct xxh3_state_free {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};
using hash_state = std::unique_ptr<XXH3_state_t, xxh3_state_free>;

hash_state new_hash() {
  hash_state s(XXH3_createState());
  if (s) XXH3_64bits_reset(s.get());
  return s;
}

// An entry's bytes in order: from memory, or read from a file a buffer at a
// time. Everything taken after the header goes into the checksum.
class entry_source {
 public:
  entry_source(std::span<const unsigned char> bytes) : data_(bytes.data()), end_(bytes.size()) {}
  explicit entry_source(int fd) : fd_(fd), buffer_(static_cast<unsigned char*>(std::malloc(kBuffer))), data_(buffer_) {}
  ~entry_source() { std::free(buffer_); }
  entry_source(const entry_source&) = delete;
  entry_source& operator=(const entry_source&) = delete;

  // The next `n` bytes (at most kChunk + a length), valid until the next
  // call; null when the entry ends first.
  const unsigned char* take(std::size_t n) {
    if (fd_ >= 0 && end_ - at_ < n && !refill(n)) return nullptr;
    if (end_ - at_ < n) return nullptr;
    const unsigned char* p = data_ + at_;
    at_ += n;
    return p;
  }
  bool ok() const { return fd_ < 0 || buffer_; }
  // Whether nothing is left.
  bool at_end() {
    if (fd_ >= 0 && at_ == end_) refill(1);
    return at_ == end_;
  }

 private:
  static constexpr std::size_t kBuffer = 96 * 1024;

  bool refill(std::size_t n) {
    if (!buffer_) return false;
    std::memmove(buffer_, buffer_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    while (end_ < n) {
      const ssize_t r = ::read(fd_, buffer_ + end_, kBuffer - end_);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      end_ += static_cast<std::size_t>(r);
    }
    return true;
  }

  int fd_ = -1;
  unsigned char* buffer_ = nullptr;
  const unsigned char* data_;
  std::size_t at_ = 0, end_ = 0;
};

// What a record owns, released together unless handed over.
struct record_buffers {
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  bmap_row* rows = nullptr;
  ~record_buffers() {
    std::free(pixels);
    std::free(alpha);
    std::free(rows);
  }
};

// Reads a whole entry for `key` into the empty record `bm`.
bool read_entry(entry_source& in, const picture_key& key, bmap* bm, int x, int y, std::uint64_t size) {
  header h;
  const unsigned char* head = in.ok() ? in.take(sizeof h) : nullptr;
  if (!head) return false;
  std::memcpy(&h, head, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof h.magic) != 0 || h.layout != kLayout || h.header_bytes != sizeof h ||
      !key_matches(h, key) || !record_sound(h) || entry_bytes(h) != size)
    return false;
  const hash_state sum = new_hash();
  if (!sum) return false;

  // The buffers as loading makes them: a converted record's pixels where
  // converted pixels are kept, and at least a byte each (a record that keeps
  // nothing is still loaded).
  record_buffers b;
  const auto size_of = [&](section s) { return std::max<std::size_t>(static_cast<std::size_t>(h.raw[s]), 1); };
  b.pixels = static_cast<unsigned char*>(key.form == bmap_form::rgb ? std::malloc(size_of(pixels))
                                                                      : pixel_buffer_alloc(size_of(pixels)));
  if (h.planes & has_alpha) b.alpha = static_cast<unsigned char*>(std::malloc(size_of(alpha)));
  if (h.planes & has_rows) b.rows = static_cast<bmap_row*>(std::malloc(size_of(rows)));
  if (!b.pixels || ((h.planes & has_alpha) && !b.alpha) || ((h.planes & has_rows) && !b.rows)) return false;
  unsigned char* into[sections] = {b.pixels, b.alpha, reinterpret_cast<unsigned char*>(b.rows)};
  for (int s = 0; s < sections; ++s) {
    std::uint64_t stored = 0;
    for (std::uint64_t done = 0; done < h.raw[s];) {
      const std::size_t raw = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, h.raw[s] - done));
      const unsigned char* length = in.take(sizeof(chunk_length));
      if (!length) return false;
      chunk_length n;
      std::memcpy(&n, length, sizeof n);
      // Taking the chunk may move what `length` points at.
      XXH3_64bits_update(sum.get(), &n, sizeof n);
      const unsigned char* chunk = n <= raw ? in.take(n) : nullptr;
      if (!chunk) return false;
      XXH3_64bits_update(sum.get(), chunk, n);
      unsigned char* to = into[s] + done;
      if (n == raw) {
        std::memcpy(to, chunk, raw);
      } else if (LZ4_decompress_safe(reinterpret_cast<const char*>(chunk), reinterpret_cast<char*>(to),
                                     static_cast<int>(n), static_cast<int>(raw)) != static_cast<int>(raw)) {
        return false;
      }
      done += raw;
      stored += sizeof n + n;
    }
    if (stored != h.stored[s]) return false;
  }
  XXH3_64bits_update(sum.get(), &h, sizeof h);
  const unsigned char* tail = in.take(sizeof(checksum));
  checksum want;
  if (!tail || !in.at_end()) return false;
  std::memcpy(&want, tail, sizeof want);
  if (XXH3_64bits_digest(sum.get()) != want) return false;
  if (b.rows && !rows_sound(b.rows, h.width, h.height, h.raw[pixels] / pixel_bytes(key.form))) return false;

  bmap loaded;
  loaded.width = h.width;
  loaded.height = h.height;
  loaded.fb_data = std::exchange(b.pixels, nullptr);
  loaded.rgb_data = key.form == bmap_form::rgb ? loaded.fb_data : nullptr;
  loaded.alpha_data = std::exchange(b.alpha, nullptr);
  loaded.rows = std::exchange(b.rows, nullptr);
  loaded.reserved = 0;
  loaded.crop_x = h.crop_x;
  loaded.crop_y = h.crop_y;
  loaded.picture_width = h.picture_width;
  const bool at_origin = key.form == bmap_form::fullscreen;
  bmap_place(&loaded, at_origin ? 0 : x, at_origin ? 0 : y);
  *bm = std::move(loaded);
  return true;
}

// Where an entry's bytes go as they are made: the header's place is kept
// first and filled last, when the stored sizes are known.
class entry_sink {
 public:
  virtual ~entry_sink() = default;
  virtual bool put(const void* p, std::size_t n) = 0;
  virtual bool put_header(const header& h) = 0;
};

class memory_sink final : public entry_sink {
 public:
  std::vector<unsigned char> bytes = std::vector<unsigned char>(sizeof(header));
  bool put(const void* p, std::size_t n) override {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return true;
  }
  bool put_header(const header& h) override {
    std::memcpy(bytes.data(), &h, sizeof h);
    return true;
  }
};

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Writes through a buffer, so a chunk and its length go out in one call.
class file_sink final : public entry_sink {
 public:
  explicit file_sink(int fd) : fd_(fd), buffer_(static_cast<unsigned char*>(std::malloc(kBuffer))) {}
  ~file_sink() override { std::free(buffer_); }
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  bool start() {
    if (!buffer_) errno = ENOMEM;
    return buffer_ && ::lseek(fd_, sizeof(header), SEEK_SET) == static_cast<off_t>(sizeof(header));
  }
  bool put(const void* p, std::size_t n) override {
    if (used_ + n > kBuffer && !flush()) return false;
    if (n > kBuffer) return write_all(fd_, p, n);
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
    return true;
  }
  // The header goes last, in the place kept for it.
  bool put_header(const header& h) override {
    if (!flush()) return false;
    const ssize_t w = ::pwrite(fd_, &h, sizeof h, 0);
    if (w == static_cast<ssize_t>(sizeof h)) return true;
    if (w >= 0) errno = EIO;
    return false;
  }

 private:
  static constexpr std::size_t kBuffer = 96 * 1024;
  bool flush() {
    const bool ok = write_all(fd_, buffer_, used_);
    used_ = 0;
    return ok;
  }
  int fd_;
  unsigned char* buffer_;
  std::size_t used_ = 0;
};

// The entry of a record loaded in key.form, into `out`.
bool write_entry(entry_sink& out, const picture_key& key, const bmap& bm) {
  header h = header_of(key);
  h.width = bm.width;
  h.height = bm.height;
  h.crop_x = bm.crop_x;
  h.crop_y = bm.crop_y;
  h.picture_width = bm.picture_width;
  h.planes = (bm.alpha_data ? has_alpha : 0) | (bm.rows ? has_rows : 0);
  const std::uint64_t kept = bmap_kept_pixels(&bm);
  h.raw[pixels] = kept * pixel_bytes(key.form);
  h.raw[alpha] = bm.alpha_data ? kept : 0;
  h.raw[rows] = bm.rows ? std::uint64_t(bm.height) * sizeof(bmap_row) : 0;
  if (!bm.fb_data || !record_sound(h)) {
    errno = EINVAL;
    return false;
  }
  const hash_state sum = new_hash();
  std::unique_ptr<char, decltype(&std::free)> packed(static_cast<char*>(std::malloc(kChunk)), std::free);
  if (!sum || !packed) {
    errno = ENOMEM;
    return false;
  }
  const unsigned char* from[sections] = {bm.fb_data, bm.alpha_data, reinterpret_cast<const unsigned char*>(bm.rows)};
  for (int s = 0; s < sections; ++s) {
    for (std::uint64_t done = 0; done < h.raw[s];) {
      const int raw = static_cast<int>(std::min<std::uint64_t>(kChunk, h.raw[s] - done));
      const char* chunk = reinterpret_cast<const char*>(from[s] + done);
      // An LZ4 block where it takes fewer bytes than the chunk has; as it is
      // otherwise.
      const int n = LZ4_compress_default(chunk, packed.get(), raw, raw - 1);
      const chunk_length length = n > 0 ? chunk_length(n) : chunk_length(raw);
      const void* body = n > 0 ? packed.get() : chunk;
      XXH3_64bits_update(sum.get(), &length, sizeof length);
      XXH3_64bits_update(sum.get(), body, length);
      if (!out.put(&length, sizeof length) || !out.put(body, length)) return false;
      h.stored[s] += sizeof length + length;
      done += static_cast<std::uint64_t>(raw);
    }
  }
  XXH3_64bits_update(sum.get(), &h, sizeof h);
  const checksum digest = XXH3_64bits_digest(sum.get());
  return out.put(&digest, sizeof digest) && out.put_header(h);
}

bool ends_with(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

picture_key make_picture_key(std::span<const unsigned char> file, bmap_form form, int frame_width,
                             int frame_height) {
  picture_key key;
  XXH128_canonical_t hash;
  XXH128_canonicalFromHash(&hash, XXH3_128bits(file.data(), file.size()));
  static_assert(sizeof hash.digest == sizeof key.source_hash);
  std::memcpy(key.source_hash, hash.digest, sizeof key.source_hash);
  key.source_size = file.size();
  key.form = form;
  key.frame_width = frame_width;
  key.frame_height = frame_height;
  return key;
}

std::string picture_entry_name(const picture_key& key) {
  const header h = header_of(key);
  XXH128_canonical_t name;
  XXH128_canonicalFromHash(&name, XXH3_128bits(&h, sizeof h));
  std::string out;
  for (unsigned char b : name.digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + kSuffix;
}

std::vector<unsigned char> encode_picture_entry(const picture_key& key, const bmap& bm) {
  memory_sink out;
  try {
    if (write_entry(out, key, bm)) return std::move(out.bytes);
  } catch (const std::bad_alloc&) {
  }
  return {};
}

void seal_picture_entry(std::span<unsigned char> entry) {
  if (entry.size() < sizeof(header) + sizeof(checksum)) return;
  const hash_state sum = new_hash();
  if (!sum) return;
  const std::size_t body = entry.size() - sizeof(checksum);
  XXH3_64bits_update(sum.get(), entry.data() + sizeof(header), body - sizeof(header));
  XXH3_64bits_update(sum.get(), entry.data(), sizeof(header));
  const checksum digest = XXH3_64bits_digest(sum.get());
  std::memcpy(entry.data() + body, &digest, sizeof digest);
}

bool decode_picture_entry(std::span<const unsigned char> entry, const picture_key& key, bmap* bm, int x,
                          int y) {
  entry_source in(entry);
  return read_entry(in, key, bm, x, y, entry.size());
}

std::string picture_cache_folder() {
  if (const char* list = std::getenv("CACHE_DIRECTORY"); list && *list) {
    const std::string all = list;
    return all.substr(0, all.find(':'));
  }
  return sys_path("/var/cache/zirurez");
}

picture_cache::picture_cache(std::string dir, int frame_width, int frame_height)
    : dir_(std::move(dir)), frame_width_(frame_width), frame_height_(frame_height) {
  if (dir_.empty()) return;
  dir_fd_.reset(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd_.valid()) say_once(errno, "pictures are decoded at every start");
}

void picture_cache::say_once(int err, const char* consequence) const {
  if (said_.exchange(true)) return;
  std::printf("picture cache %s: %s; %s\n", log_text(dir_).c_str(), std::strerror(err), consequence);
}

bool picture_cache::read(const picture_key& key, bmap* bm, int x, int y) const {
  if (!usable()) return false;
  const unique_fd fd(::openat(dir_fd_.get(), picture_entry_name(key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  entry_source in(fd.get());
  return read_entry(in, key, bm, x, y, static_cast<std::uint64_t>(st.st_size));
}

bool picture_cache::write(const picture_key& key, const bmap& bm) {
  if (!usable() || writes_failed_) return false;
  const std::string name = picture_entry_name(key);
  const std::string unfinished = name.substr(0, name.size() - std::strlen(kSuffix)) + kUnfinished;
  // Whole or not at all: written aside and synced, then renamed over the
  // entry, and the folder synced so the rename itself is kept.
  int err = 0;
  errno = 0;
  unique_fd fd(::openat(dir_fd_.get(), unfinished.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  file_sink out(fd.get());
  if (!fd.valid()) {
    err = errno;
  } else if (!out.start() || !write_entry(out, key, bm) || ::fsync(fd.get()) != 0 || !fd.close()) {
    err = errno ? errno : EIO;
    ::unlinkat(dir_fd_.get(), unfinished.c_str(), 0);
  } else if (::renameat(dir_fd_.get(), unfinished.c_str(), dir_fd_.get(), name.c_str()) != 0) {
    err = errno;
    ::unlinkat(dir_fd_.get(), unfinished.c_str(), 0);
  } else if (::fsync(dir_fd_.get()) != 0) {
    err = errno;
  }
  if (err == 0) return true;
  writes_failed_ = true;
  say_once(err, "pictures not found in it are decoded again at the next start");
  return false;
}

int picture_cache::remove_all_but(std::span<const picture_key> keep) {
  if (!usable()) return 0;
  std::vector<std::string> names;
  for (const picture_key& k : keep) names.push_back(picture_entry_name(k));
  const int fd = ::openat(dir_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> gone;
  // The 64-bit reader: a 32-bit program's readdir refuses a folder whose
  // file system hands out 64-bit positions (EOVERFLOW), as a 64-bit kernel does.
  while (const dirent64* e = ::readdir64(d)) {
    const std::string name = e->d_name;
    if (!ends_with(name, kSuffix) && !ends_with(name, kUnfinished)) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) gone.push_back(name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& name : gone) removed += ::unlinkat(dir_fd_.get(), name.c_str(), 0) == 0;
  return removed;
}

}  // namespace zr
