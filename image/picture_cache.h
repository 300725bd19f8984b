// The picture cache: picture records as the display needs them (converted,
// cropped, image/bitmap.h), kept in files, so that a start whose pictures did
// not change decodes none of them.
//
// An entry is found by its key, made of the content of the picture's file (a
// hash of its bytes, not its name, size or times: a firmware image keeps
// times), the form the record keeps it in, the frame it was loaded for and
// the display's pixel format; the entry's layout version is part of both its
// name and its header. Each entry is checked whole before it is used: its
// magic, version and key, sizes within the picture limits and the load
// budget, its length, a checksum over all of its bytes, and the row table
// against the pixels. An entry that fails any of it is as none: the picture
// is decoded as without the cache.
//
// Entries are written whole or not at all (a temporary file, synced, renamed
// over the entry, and the folder synced), so a power cut leaves the old entry
// or none, and removed when their picture is no longer among those loaded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "image/bitmap.h"

namespace zr {

// What an entry holds a record for.
struct picture_key {
  unsigned char source_hash[16] = {};  // XXH3-128 of the picture file's bytes
  std::uint64_t source_size = 0;
  bmap_form form = bmap_form::converted;
  std::int32_t frame_width = 0;  // the frame the record was loaded for
  std::int32_t frame_height = 0;
};

// The key of a picture file of these bytes, kept in `form` for a frame of
// this size.
picture_key make_picture_key(std::span<const unsigned char> file, bmap_form form, int frame_width,
                             int frame_height);

// The entry's file name in the cache folder: the whole key and the layout
// version hashed, in hex, and ".zrpic".
std::string picture_entry_name(const picture_key& key);

// The entry of a record loaded in key.form: its header and its buffers, each
// compressed with LZ4 where that makes it smaller, sealed with the checksum.
// Empty when memory runs out.
std::vector<unsigned char> encode_picture_entry(const picture_key& key, const bmap& bm);

// Fills the empty record `bm` from an entry for `key`, placed as a picture put
// at (x, y) is: the record the decode gave. False, with `bm` untouched, when
// the entry is not a whole and sound one for this key, or memory runs out.
bool decode_picture_entry(std::span<const unsigned char> entry, const picture_key& key, bmap* bm, int x,
                          int y);

// Computes the checksum of an encoded entry over the rest of it and writes it
// in; encoding does this last. Does nothing to bytes too short for a header.
void seal_picture_entry(std::span<unsigned char> entry);

// The folder the launcher keeps its entries in: the first of $CACHE_DIRECTORY
// (systemd's CacheDirectory=), else "/var/cache/zirurez" under the console's
// root.
std::string picture_cache_folder();

// One cache folder, for records loaded for a frame of one size. The first
// thing that keeps the cache from working (the folder missing or unreadable,
// a write refused, a full disk) is said once on standard output; pictures are
// then decoded as without it. Reading is safe from several threads at once;
// writing and removing are for one thread.
class picture_cache {
 public:
  // `dir` empty: no cache, and nothing is said.
  picture_cache(std::string dir, int frame_width, int frame_height);
  picture_cache(const picture_cache&) = delete;
  picture_cache& operator=(const picture_cache&) = delete;

  // The folder could be opened.
  bool usable() const { return dir_fd_.valid(); }
  const std::string& dir() const { return dir_; }
  picture_key key_of(std::span<const unsigned char> file, bmap_form form) const {
    return make_picture_key(file, form, frame_width_, frame_height_);
  }
  // The entry of `key` into the empty record `bm`, placed at (x, y); false
  // when there is none that can be used.
  bool read(const picture_key& key, bmap* bm, int x, int y) const;
  // Writes the entry of the loaded record `bm`; false when it was not
  // written. After one write has failed no other is tried.
  bool write(const picture_key& key, const bmap& bm);
  // Removes the entries and unfinished entries of the folder but those of
  // `keep`; returns how many went.
  int remove_all_but(std::span<const picture_key> keep);

 private:
  // Says once that the cache does not work, and why.
  void say_once(int err, const char* consequence) const;

  std::string dir_;
  int frame_width_;
  int frame_height_;
  unique_fd dir_fd_;
  bool writes_failed_ = false;
  mutable std::atomic<bool> said_{false};
};

}  // namespace zr
