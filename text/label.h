// A label (a file name, a line of a text file) as the text engine draws it:
// UTF-8 read character by character, a combining mark (U+0300 to U+036F,
// the kana sound marks) joined to the letter before it as the precomposed
// character where a source has one and dropped where none has, each
// character that no source has shown as one "?", and an ill-formed byte as
// one "?" too. A character takes one cell, or two when it is double width.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/glyph_sources.h"

namespace zr {

struct label_char {
  char32_t code;      // what is drawn: ASCII, a code some source has, or '?'
  int cells;          // 1 or 2
  std::size_t begin;  // the bytes of the label it stands for, its marks included
  std::size_t end;
};

class label_reader {
 public:
  label_reader(std::string_view label, const glyph_sources& sources) : label_(label), sources_(sources) {}
  // The next character, or nothing at the label's end.
  bool next(label_char& out);

 private:
  std::string_view label_;
  const glyph_sources& sources_;
  std::size_t at_ = 0;
};

// The cells the whole label takes.
int label_cells(std::string_view label, const glyph_sources& sources);

}  // namespace zr
