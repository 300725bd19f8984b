// What a list line shows of a name. The font holds the ASCII cells only, so
// each character beyond them shows as one '?': a well-formed UTF-8 sequence
// is one character, and so is each byte that is not part of one. A label
// with more than `fits` characters is cut at a whole character and ends in
// "..."; only what is drawn is shorter, never the name itself.
#pragma once

#include <string>
#include <string_view>

std::string shown_label(std::string_view label, int fits);
