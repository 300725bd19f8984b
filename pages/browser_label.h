// What a list line shows of a name, measured in cells (text/label.h): a
// character takes one cell, or two when it is double width, and keeps its
// combining marks. A label of more than `fits` cells is cut after a whole
// character and ends in "..."; only what is drawn is shorter, never the
// name itself.
#pragma once

#include <string>
#include <string_view>

#include "text/glyph_sources.h"

std::string shown_label(std::string_view label, int fits, const zr::glyph_sources& glyphs);
