// The picture cache harness's input, as the harness reads it and the seed
// generator writes it: a mode byte (bit 0: seal the entry anew, so the
// checks past the checksum are reached; bit 1: read it through a cache
// folder as a file), the key to read it for (33 bytes: the content hash,
// the size, the form, the frame's width and height, little-endian), then
// the entry's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/picture_cache.h"

namespace zr::fuzz {

inline constexpr std::size_t kEntryKeyBytes = 33;

inline std::vector<unsigned char> entry_input(std::uint8_t mode, const picture_key& key,
                                              const std::vector<unsigned char>& entry) {
  std::vector<unsigned char> out{mode};
  out.insert(out.end(), key.source_hash, key.source_hash + sizeof key.source_hash);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(key.source_size >> (8 * i)));
  out.push_back(static_cast<unsigned char>(key.form));
  for (std::int32_t v : {key.frame_width, key.frame_height})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
  out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// The key of an input of at least 1 + kEntryKeyBytes bytes.
inline picture_key entry_input_key(const std::uint8_t* data) {
  picture_key key;
  std::memcpy(key.source_hash, data + 1, sizeof key.source_hash);
  const std::uint8_t* p = data + 1 + sizeof key.source_hash;
  key.source_size = 0;
  for (int i = 0; i < 8; ++i) key.source_size |= std::uint64_t{p[i]} << (8 * i);
  key.form = static_cast<bmap_form>(p[8] % 3);
  std::uint32_t w = 0, h = 0;
  for (int i = 0; i < 4; ++i) {
    w |= std::uint32_t{p[9 + i]} << (8 * i);
    h |= std::uint32_t{p[13 + i]} << (8 * i);
  }
  key.frame_width = static_cast<std::int32_t>(w);
  key.frame_height = static_cast<std::int32_t>(h);
  return key;
}

}  // namespace zr::fuzz
