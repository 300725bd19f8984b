// A contact sheet: screens as thumbnails in a grid, each with its caption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/makers/sample_console/canvas.h"

namespace zr::demo {

class contact_sheet {
 public:
  explicit contact_sheet(std::string title) : title_(std::move(title)) {}
  // A screen of 0xXXRRGGBB words; an empty one gets a blank tile. `ok` false
  // marks the tile as a screen that differed from its expected frame.
  void add(const std::vector<uint32_t>& words, uint32_t width, uint32_t height,
           const std::string& caption, bool ok);
  bool write(const std::string& path) const;

 private:
  struct tile {
    sample::canvas thumb;
    std::string caption;
    bool ok;
  };
  std::string title_;
  std::vector<tile> tiles_;
};

}  // namespace zr::demo
