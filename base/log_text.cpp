#include "base/log_text.h"

#include <cstdint>
#include <new>

namespace zr {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s` and its
// code point, or 0 when the first byte starts none (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t decode(std::string_view s, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!continuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Code points that a terminal or a log viewer takes as a control, a line
// break or a reordering of the text.
bool unsafe(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void hex_byte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

}  // namespace

std::string log_text(std::string_view text) noexcept {
  try {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      const auto b = static_cast<unsigned char>(text[at]);
      if (b < 0x80) {
        ++at;
        if (b == '\n') {
          out += "\\n";
        } else if (b == '\r') {
          out += "\\r";
        } else if (b == '\t') {
          out += "\\t";
        } else if (b == '\\') {
          // Else a name could spell an escape and pass for another name.
          out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
          hex_byte(out, b);
        } else {
          out += static_cast<char>(b);
        }
        continue;
      }
      uint32_t cp = 0;
      const std::size_t len = decode(text.substr(at), cp);
      if (len == 0) {
        hex_byte(out, b);
        ++at;
      } else if (unsafe(cp)) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
        at += len;
      } else {
        out.append(text.substr(at, len));
        at += len;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Most of these messages say memory ran out: they must not end the
    // program for want of it. Short enough to need no allocation itself.
    return "(no memory)";
  }
}

}  // namespace zr
