// Outside preferences for the DRM set-up: connector and mode files, and the
// frame buffer size from the environment. Anything unreadable or malformed
// means "no preference".
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/file_read.h"
#include "base/sys_path.h"
#include "display/drm_display.h"

namespace {

using cfg_text = std::array<char, 256>;

// At most 255 bytes; false when the file is absent or empty.
bool read_cfg(const std::string& path, cfg_text& text) {
  text.fill(0);
  return zr::read_file_head(path.c_str(), text.data(), text.size() - 1) > 0 && text[0] != 0;
}

std::string cfg_path(const char* fallback) {
  if (const char* p = std::getenv("DRM_CONNECTOR_CFG_PATH")) return p;
  return zr::sys_path(fallback);
}

// A decimal as %d reads it: blanks, a sign, at least one digit. Unlike
// sscanf it refuses values outside int instead of leaving them undefined.
bool parse_int(const char*& p, int& out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p++ - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

// "%dx%d" with both numbers converted.
bool parse_size(const char* s, int& w, int& h) {
  const char* p = s;
  int a = 0, b = 0;
  if (!parse_int(p, a) || *p != 'x') return false;
  ++p;
  if (!parse_int(p, b)) return false;
  w = a;
  h = b;
  return true;
}

}  // namespace

int drm_get_preferred_connector() {
  cfg_text text;
  if (!read_cfg(cfg_path("/tmp/drm_connector.cfg"), text)) return -1;
  // As atoi, but an out-of-range number names no connector instead of being undefined.
  const char* p = text.data();
  int id = 0;
  if (!parse_int(p, id)) {
    p = text.data();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    return std::isdigit(static_cast<unsigned char>(*p)) ? -1 : 0;
  }
  return id;
}

int drm_get_preferred_mode(int* width, int* height) {
  cfg_text text;
  if (!read_cfg(cfg_path("/tmp/drm_mode.cfg"), text)) return -1;
  int w = 0, h = 0;
  if (!parse_size(text.data(), w, h)) return -1;
  *width = w;
  *height = h;
  return 0;
}

int drm_get_preferred_fb_mode(int* width, int* height) {
  const char* value = std::getenv("ZIRUREZ_DRM_FB_MODE");
  if (!value) return -1;
  int w = 0, h = 0;
  // A size that cannot be allocated is as malformed as letters.
  if (!parse_size(value, w, h) || w <= 0 || h <= 0) return -1;
  *width = w;
  *height = h;
  return 0;
}
