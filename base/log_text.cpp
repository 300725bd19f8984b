#include "base/log_text.h"

#include <new>

namespace zr {

std::string log_text(std::string_view text) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  try {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      switch (b) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\\':
          // Else a name could spell an escape and pass for another name.
          out += "\\\\";
          break;
        default:
          if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += c;
          }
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
