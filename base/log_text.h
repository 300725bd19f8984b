// Names and paths from a card or a folder as the log may show them.
#pragma once

#include <string>
#include <string_view>

namespace zr {

// `text` with everything that could start a line or drive a terminal written
// as an escape, so that a file name can neither forge a line of its own in
// the log nor reach the terminal of whoever reads it:
//   - control bytes (below 0x20, and 0x7F): "\n", "\r", "\t" for those three,
//     "\xHH" (lower-case hex) for the rest;
//   - a backslash: "\\";
//   - the C1 controls U+0080 to U+009F, the line and paragraph separators
//     U+2028 and U+2029, and the bidirectional embeddings, overrides and
//     isolates (U+202A to U+202E, U+2066 to U+2069), which reorder what a
//     viewer shows: "\uHHHH";
//   - a byte that is not part of well-formed UTF-8 (a name in another
//     encoding, or a raw C1 byte that an 8-bit terminal obeys): "\xHH".
// Every other character passes unchanged. Without the memory for the copy,
// the message still goes out: the text is "(no memory)" then.
std::string log_text(std::string_view text) noexcept;

}  // namespace zr
