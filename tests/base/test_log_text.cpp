#include "base/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(LogText, ControlsAndBackslashesAreEscapedAndOtherTextPasses) {
  const std::pair<std::string, std::string> table[] = {
      {"new\nline\r\ttab", "new\\nline\\r\\ttab"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("nul\0", 4) + "\x01\x1f", "nul\\x00\\x01\\x1f"},
      // A name that spells an escape shows its backslash doubled.
      {"a\\nb\\x1b\\", "a\\\\nb\\\\x1b\\\\"},
      {" ~\"$`'", " ~\"$`'"},
      // Letters of any script, a symbol, an emoji and the last code point pass.
      {"Caf\xc3\xa9 \xd0\x81 \xe3\x83\x9d \xe2\x98\x95 \xf0\x9f\x8e\xae \xf4\x8f\xbf\xbf",
       "Caf\xc3\xa9 \xd0\x81 \xe3\x83\x9d \xe2\x98\x95 \xf0\x9f\x8e\xae \xf4\x8f\xbf\xbf"},
      // C1 controls (NEL, CSI), the Unicode line breaks, bidirectional overrides.
      {"a\xc2\x85" "b\xc2\x9b" "2J\xc2\x80\xc2\x9f", "a\\u0085b\\u009b2J\\u0080\\u009f"},
      {"x\xe2\x80\xa8y\xe2\x80\xa9z", "x\\u2028y\\u2029z"},
      {"\xe2\x80\xaegpj.exe\xe2\x81\xa6\xe2\x81\xa9", "\\u202egpj.exe\\u2066\\u2069"},
      // Only their neighbours pass: U+00A0, U+2027, U+202F.
      {"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf"},
      // Bytes that are no UTF-8: raw C1 bytes, Latin-1, cut, overlong forms,
      // surrogates, beyond U+10FFFF.
      {"\x9b" "2J\x85", "\\x9b2J\\x85"},
      {"Caf\xe9", "Caf\\xe9"},
      {"\xff\xfe\x80", "\\xff\\xfe\\x80"},
      {"end\xe2\x80", "end\\xe2\\x80"},
      {"\xc0\x8a\xe0\x80\x8a\xc1\xbf", "\\xc0\\x8a\\xe0\\x80\\x8a\\xc1\\xbf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"", ""},
  };
  for (const auto& [in, want] : table) EXPECT_EQ(zr::log_text(in), want) << in;
}

// What comes out holds no control byte, no C1 or line-break code point and
// no ill-formed UTF-8, whatever went in: every one- and two-byte text, and
// every three-byte text whose first byte starts a three-byte sequence.
TEST(LogText, NothingThatComesOutIsAControl) {
  auto clean = [](const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b < 0x20 || b == 0x7F) return false;
      if (b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0) return false;
      if (b == 0xE2 && i + 2 < out.size() && out[i + 1] == '\x80' &&
          (out[i + 2] == '\xa8' || out[i + 2] == '\xa9'))
        return false;
    }
    // Well-formed: escaping it again changes nothing but the backslashes.
    std::string unescaped;
    for (char c : out)
      if (c != '\\') unescaped += c;
    return zr::log_text(unescaped) == unescaped;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(clean(zr::log_text(in))) << a << " " << b;
    }
  }
  for (int a = 0xE0; a < 0xF0; ++a)
    for (int b = 0x80; b < 0xC0; ++b)
      for (int c = 0; c < 256; ++c) {
        const std::string in{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        ASSERT_TRUE(clean(zr::log_text(in))) << a << " " << b << " " << c;
      }
}

}  // namespace
