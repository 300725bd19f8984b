#include "base/log_text.h"

#include <cstdint>
#include <new>

#include "base/utf8.h"

namespace zr {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Code points that a terminal or a log viewer takes as a control, a line
// break or a reordering of the text.
bool unsafe(char32_t cp) {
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
      char32_t cp = 0;
      const std::size_t len = utf8_decode(text.substr(at), cp);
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
