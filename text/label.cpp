#include "text/label.h"

#include "base/utf8.h"

namespace zr {

namespace {

// The character at the start of `s`; a length of 0 when its first byte
// starts none.
struct decoded {
  char32_t code;
  std::size_t length;
};

decoded decode(std::string_view s) {
  decoded d{0, 0};
  d.length = utf8_decode(s, d.code);
  return d;
}

}  // namespace

bool label_reader::next(label_char& out) {
  // A mark with no letter before it has nothing to join: it is dropped.
  decoded d{};
  for (;;) {
    if (at_ >= label_.size()) return false;
    d = decode(label_.substr(at_));
    if (d.length == 0 || !combining_mark(d.code)) break;
    at_ += d.length;
  }
  out.begin = at_;
  at_ += d.length ? d.length : 1;
  char32_t base = d.code;
  if (d.length == 0 || base < 0x20 || base == 0x7F) {
    out.code = '?';
    out.cells = 1;
    base = 0;  // nothing for a mark to join
  } else if (base < 0x80) {
    out.code = base;
    out.cells = 1;
  } else {
    const int cells = sources_.cells(base);
    out.code = cells ? base : U'?';
    out.cells = cells ? cells : 1;
  }
  // The marks that follow belong to this character.
  while (at_ < label_.size()) {
    const decoded m = decode(label_.substr(at_));
    if (m.length == 0 || !combining_mark(m.code)) break;
    at_ += m.length;
    if (const char32_t composed = base ? sources_.compose(base, m.code) : 0) {
      base = composed;
      out.code = composed;
      out.cells = sources_.cells(composed);
    }
  }
  out.end = at_;
  return true;
}

int label_cells(std::string_view label, const glyph_sources& sources) {
  label_reader r(label, sources);
  label_char c{};
  int cells = 0;
  while (r.next(c)) cells += c.cells;
  return cells;
}

}  // namespace zr
