/*
 * Shrinks XRGB screens into 320 x 180 thumbnails as they are added and, on write, lays them out
 * four to a row under the title, each with a numbered caption. Tiles marked not ok get a red frame
 * and a red caption. The sheet itself is drawn only in write, from the tiles that add stored.
 */
#include "host/runs/demo/sheet.h"

#include <algorithm>

namespace zr::demo {

namespace {

constexpr int kThumbW = 320, kThumbH = 180;
constexpr int kColumns = 4, kGap = 20, kCaptionH = 34, kHeaderH = 80;

}  // namespace

void contact_sheet::add(const std::vector<uint32_t>& words, uint32_t width, uint32_t height,
                        const std::string& caption, bool ok) {
  sample::canvas thumb(kThumbW, kThumbH, sample::hex(0x202020));
  // An empty screen, or one smaller than a thumbnail, keeps the dark blank tile.
  if (!words.empty() && width >= uint32_t(kThumbW) && height >= uint32_t(kThumbH)) {
    // A box filter over the pixels each thumbnail pixel covers.
    const uint32_t bx = width / kThumbW, by = height / kThumbH;
    for (int y = 0; y < kThumbH; ++y) {
      for (int x = 0; x < kThumbW; ++x) {
        double r = 0, g = 0, b = 0;
        for (uint32_t sy = 0; sy < by; ++sy) {
          for (uint32_t sx = 0; sx < bx; ++sx) {
            const uint32_t w = words[std::size_t(y * by + sy) * width + x * bx + sx];
            r += (w >> 16) & 0xFF, g += (w >> 8) & 0xFF, b += w & 0xFF;
          }
        }
        const double n = double(bx * by);
        thumb.at(x, y) = {r / n, g / n, b / n, 1};
      }
    }
  }
  tiles_.push_back({std::move(thumb), caption, ok});
}

bool contact_sheet::write(const std::string& path) const {
  // Rounded up: 9 tiles need 3 rows.
  const int rows = (int(tiles_.size()) + kColumns - 1) / kColumns;
  // Four thumbnails with their gaps make the sheet 1380 pixels wide.
  const int w = kGap + kColumns * (kThumbW + kGap);
  const int h = kHeaderH + rows * (kThumbH + kCaptionH + kGap) + kGap / 2;
  sample::canvas sheet(w, h, sample::hex(0x14161e));
  sheet.text(title_, kGap, 24, 2.0, sample::hex(0xffffff));
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const tile& t = tiles_[i];
    const int col = int(i) % kColumns, row = int(i) / kColumns;
    const int x = kGap + col * (kThumbW + kGap);
    const int y = kHeaderH + row * (kThumbH + kCaptionH + kGap);
    if (!t.ok) sheet.round_rect(x - 4, y - 4, kThumbW + 8, kThumbH + 8, 4, sample::hex(0xe03030));
    sheet.draw(t.thumb, x, y);
    char number[24];
    std::snprintf(number, sizeof number, "%zu", i + 1);
    std::string caption = std::string(number) + "  " + t.caption;
    double scale = 1.0;
    while (sample::canvas::text_width(caption, scale) > kThumbW && scale > 0.7) scale -= 0.05;
    sheet.text(caption, x, y + kThumbH + 8, scale,
               t.ok ? sample::hex(0xd8dae8) : sample::hex(0xff7070));
  }
  return sample::write_png_rgb(path, sheet);
}

}  // namespace zr::demo
