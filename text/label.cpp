#include "text/label.h"

namespace zr {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The well-formed UTF-8 character at the start of `s` and its length; a
// length of 0 when the first byte starts none.
struct decoded {
  char32_t code;
  std::size_t length;
};

decoded decode(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // what the second byte may be
  char32_t code = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {0, 0};
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return {0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    if (!continuation(b(i))) return {0, 0};
    code = code << 6 | (b(i) & 0x3F);
  }
  return {code, n};
}

bool combining_mark(char32_t c) { return (c >= 0x300 && c <= 0x36F) || c == 0x3099 || c == 0x309A; }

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
