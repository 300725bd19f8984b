/*
 * Converts the counters record to and from its 16-byte little-endian form. para_encode writes the
 * four fields in declaration order at offsets 0, 4, 8 and 12. para_decode reads them back from a
 * zero-filled buffer.
 */
#include "storage/para_format.h"

#include <algorithm>

namespace zr {
namespace {

// Byte by byte, so every build writes the same file whatever its own order.
void put_le32(unsigned char* out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

std::int32_t get_le32(const unsigned char* in) {
  std::uint32_t u = 0;
  // The shifts give the same value on any host, and the final cast wraps, so bytes FF FF FF FF
  // read back as -1.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

std::array<unsigned char, kParaBytes> para_encode(const para_data& rec) {
  std::array<unsigned char, kParaBytes> out{};
  put_le32(&out[0], rec.total_val);
  put_le32(&out[4], rec.passed_val);
  put_le32(&out[8], rec.failed_val);
  put_le32(&out[12], rec.modelnum_val);
  return out;
}

para_data para_decode(const unsigned char* bytes, std::size_t n) {
  std::array<unsigned char, kParaBytes> buf{};
  // At most 16 bytes are copied. With n = 6, total_val is whole and passed_val gets only its two
  // low bytes.
  if (bytes != nullptr) std::copy_n(bytes, std::min(n, kParaBytes), buf.begin());
  return {get_le32(&buf[0]), get_le32(&buf[4]), get_le32(&buf[8]), get_le32(&buf[12])};
}

}  // namespace zr
