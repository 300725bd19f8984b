/*
 * Holds the two title tables and a case-folding substring search. check_game_name_brand tries
 * every title of the first table, then the second, and returns on the first match.
 */
#include "pages/browser_brand.h"

#include <cstring>

const char game_name_brand_r[9][32] = {
    "Brindlewhisk", "Kestoval Run", "Mirrowfen", "Tazzlecrank", "Orbuline",
    "Pemberquay",   "Sulkmoth",     "Vantorel",  "Wrenbottle",
};

const char game_name_brand_tm[10][32] = {
    "Gloamtrice", "Hobbleferry", "Ixtarrow",  "Jubbleknot", "Lantermoss",
    "Mirrowfen",  "Nackleby Dash", "Quorvane", "Rindlebrook", "Yarrowgast",
};

namespace {

// Only ASCII A to Z are folded; every other byte is compared as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Not strcasestr: names are bytes, not text of the current locale.
bool title_in(const char* text, const char* title) {
  const std::size_t n = std::strlen(title);
  // An empty title would match any text, so it matches none.
  if (n == 0) return false;
  for (; *text; ++text) {
    std::size_t i = 0;
    while (i < n && text[i] && lower(text[i]) == lower(title[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

int32_t check_game_name_brand(const char* text) {
  if (!text) return BRAND_NONE;
  // The first table is searched whole before the second.
  for (const auto& title : game_name_brand_r) {
    // A title that stands in both tables, such as Mirrowfen, therefore always gives BRAND_R.
    if (title_in(text, title)) return BRAND_R;
  }
  for (const auto& title : game_name_brand_tm) {
    if (title_in(text, title)) return BRAND_TM;
  }
  return BRAND_NONE;
}
