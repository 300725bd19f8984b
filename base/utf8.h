// Reading UTF-8 a character at a time, and which characters are marks.
#pragma once

#include <cstddef>
#include <string_view>

namespace zr {

// The well-formed UTF-8 character at the start of `s` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF): its length in
// bytes, with its code point in `code`; 0 when the first byte starts none.
// ASCII is a character of one byte.
std::size_t utf8_decode(std::string_view s, char32_t& code);

// The combining marks that join the letter before them: U+0300 to U+036F
// and the kana sound marks U+3099 and U+309A.
constexpr bool combining_mark(char32_t c) { return (c >= 0x300 && c <= 0x36F) || c == 0x3099 || c == 0x309A; }

}  // namespace zr
