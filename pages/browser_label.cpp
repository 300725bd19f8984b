#include "pages/browser_label.h"

#include <algorithm>
#include <cstddef>

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `s` (more than one byte), or 0.
std::size_t sequence_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // what the second byte may be
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (!continuation(b(i))) return 0;
  return n;
}

}  // namespace

std::string shown_label(std::string_view label, int fits) {
  std::string shown;
  for (std::size_t i = 0; i < label.size();) {
    const auto c = static_cast<unsigned char>(label[i]);
    if (c < 0x80) {
      shown += label[i++];
      continue;
    }
    const std::size_t n = sequence_length(label.substr(i));
    shown += '?';
    i += n ? n : 1;
  }
  if (fits < 0) fits = 0;
  if (shown.size() > static_cast<std::size_t>(fits)) {
    const std::size_t keep = fits > 3 ? static_cast<std::size_t>(fits) - 3 : 0;
    shown.resize(keep);
    shown.append("...", std::min<std::size_t>(3, static_cast<std::size_t>(fits)));
  }
  return shown;
}
