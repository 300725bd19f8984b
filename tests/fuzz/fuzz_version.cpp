// A version file of any bytes: the line reader on it, the six lines as the
// reader keeps them, and the system information page opened on it, drawn
// into a frame of its own and closed. The lines are checked against a plain
// split of the file's first 64 KiB.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facade/drawing.h"
#include "tests/fuzz/fuzz_input.h"
#include "pages/page.h"
#include "pages/testmode.h"
#include "pages/version_file.h"

namespace {

// Small enough to draw fast; the rows at y 270 to 420 run past its bottom,
// so clipping is exercised too.
constexpr int kWidth = 320;
constexpr int kHeight = 300;

// Exactly the frame's pixels, so a write outside it is an overflow.
std::unique_ptr<uint32_t[]> pixels;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_version: %s\n", what);
    std::abort();
  }
}

// The file's lines as the page must see them: at most six, without the line
// feed; a line that meets the end of the file with nothing in it is empty and
// ends the reading.
struct expected_lines {
  std::vector<std::string> lines;
  int rc = -1;
};

expected_lines split(std::string_view file) {
  expected_lines out;
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (at >= file.size()) {
      out.lines.emplace_back();
      return out;
    }
    const std::size_t nl = file.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? file.size() : nl;
    out.lines.emplace_back(file.substr(at, end - at));
    at = nl == std::string_view::npos ? file.size() : nl + 1;
  }
  out.rc = 0;
  return out;
}

std::string first_word(std::string_view line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line = line.substr(start);
  return std::string(line.substr(0, line.find(' ')));
}

// __getline over the bytes, line by line, against the split: what it keeps
// and what it says it consumed.
void check_getline(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::vector<char> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
  check(f != nullptr, "fmemopen");
  const std::string_view file(copy.data(), copy.size());
  std::size_t at = 0;
  char* buf = nullptr;
  std::size_t capacity = 0;
  for (;;) {
    const long n = __getline(&buf, &capacity, f);
    if (at >= file.size()) {
      check(n == -1 && buf && buf[0] == '\0', "__getline at the end of the file");
      break;
    }
    const std::size_t nl = file.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? file.size() : nl;
    const std::size_t consumed = (end - at) + (nl == std::string_view::npos ? 0 : 1);
    check(n == static_cast<long>(consumed), "__getline counts what it consumed");
    check(std::strlen(buf) + 1 <= capacity, "__getline's text fits its capacity");
    // A zero byte in the line ends the text there; what comes before it is kept.
    const std::string_view line = file.substr(at, end - at);
    check(std::string_view(buf) == line.substr(0, line.find('\0')), "__getline keeps the line");
    at += consumed;
  }
  std::free(buf);
  std::fclose(f);
}

std::string shown(const std::optional<std::string>* s) { return *s ? **s : std::string("(none)"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr::fuzz::root();
  pixels.reset(new uint32_t[std::size_t{kWidth} * kHeight]);
  // The page's text goes to the harness's pixels, as to any buffer gr_init
  // describes; the default screen stays down, so its fill draws nothing.
  gr_init(kWidth, kHeight, kWidth * 4, 32, pixels.get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_getline(data, std::min(size, kVersionFileMax));
  zr::fuzz::write_input("etc/version", data, size);
  const std::string_view file(reinterpret_cast<const char*>(data), std::min(size, kVersionFileMax));
  const expected_lines want = split(file);

  char* raw[6] = {};
  const int rc = loadversion(&raw[0], &raw[1], &raw[2], &raw[3], &raw[4], &raw[5]);
  check(rc == want.rc, "loadversion's result");
  for (std::size_t i = 0; i < 6; ++i) {
    if (i < want.lines.size()) {
      const std::string& line = want.lines[i];
      check(raw[i] != nullptr, "a line read is there");
      check(std::string_view(raw[i]) == std::string_view(line).substr(0, line.find('\0')),
            "loadversion keeps the line");
    } else {
      check(raw[i] == nullptr, "a line after the end stays null");
    }
    std::free(raw[i]);
  }

  testmode_page.init(nullptr);
  const std::optional<std::string>* disp[6] = {&testmode.model_disp,        &testmode.data_code_disp,
                                               &testmode.system_version_disp, &testmode.pcba_version_disp,
                                               &testmode.verstion_disp,       &testmode.checksun_disp};
  for (std::size_t i = 0; i < 6; ++i) {
    if (i >= want.lines.size()) {
      check(!*disp[i], "a missing row stays empty");
      continue;
    }
    const std::string& line = want.lines[i];
    const std::string text = line.substr(0, line.find('\0'));
    check(shown(disp[i]) == (i == 5 ? first_word(text) : text), "the row shows its line");
  }
  testmode_page.onrender();
  check(!testmode.testmdoe_change, "the page is drawn once");
  for (const uint16_t code : {uint16_t{308}, uint16_t{311}, uint16_t{304}})
    for (const int32_t value : {0, 1, 2})
      check(testmode_page.onkey(code, value) == (value == 1 && code != 304 ? 1 : 0),
            "only a confirm press finishes the page");
  testmode_page.deinit();
  check(!testmode.model_disp && !testmode.checksun_disp, "closing releases the rows");
  return 0;
}
