// The brand marks of the local games list: titles that carry one.
#pragma once

#include <cstdint>

enum : int32_t {
  BRAND_R = 0,
  BRAND_TM = 1,
  BRAND_NONE = 2,
};

// One title per row, padded with zero bytes. One title stands in both.
extern const char game_name_brand_r[9][32];
extern const char game_name_brand_tm[10][32];

// True when `title` (not empty) stands in `text`, ASCII letters in any case.
bool title_in(const char* text, const char* title);

// BRAND_R when `text` holds a title of the first table in any letter case,
// else BRAND_TM for one of the second, else BRAND_NONE (also for null).
int32_t check_game_name_brand(const char* text);
