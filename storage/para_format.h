// The 16-byte counters record and its on-storage form: four signed 32-bit
// fields, little-endian, no header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zr {

struct para_data {
  std::int32_t total_val = 0;
  std::int32_t passed_val = 0;
  std::int32_t failed_val = 0;
  std::int32_t modelnum_val = 0;

  bool operator==(const para_data&) const = default;
};

inline constexpr std::size_t kParaBytes = 16;

std::array<unsigned char, kParaBytes> para_encode(const para_data& rec);
// Fills the record from the first `n` bytes (at most 16); the bytes a short
// file lacks read as zero, as if the record had been zeroed and overlaid.
para_data para_decode(const unsigned char* bytes, std::size_t n);

}  // namespace zr
