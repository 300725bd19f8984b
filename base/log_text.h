// Names and paths from a card or a folder as the log may show them.
#pragma once

#include <string>
#include <string_view>

namespace zr {

// `text` with every control byte (below 0x20, and 0x7F) written as an escape:
// "\n", "\r", "\t" for those three, "\xHH" (lower-case hex) for the rest, and
// a backslash as "\\". Every other byte, UTF-8 included, passes unchanged.
// A file name can then neither start a line of its own in the log nor drive
// the terminal of whoever reads it. Without the memory for the copy, the
// message still goes out: the text is "(no memory)" then.
std::string log_text(std::string_view text) noexcept;

}  // namespace zr
