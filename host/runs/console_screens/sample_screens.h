// The sample console's screens drawn from its names and texts, each checked
// once by eye: what the tour and the browser's program test must see.
#pragma once

#include "host/runs/console_screens/expected_screens.h"

namespace zr::screens::sample_screens {

// "/sdcard/games_list" with line `selected` (from 0) chosen.
reference_screen local_games(int selected);
// Its first folder opened, its first line chosen.
inline constexpr reference_screen local_sub_folder{"sample-local-sub-folder", 0x528cf201d89471e3ull};
// The card's "/sdcard/game" with line `selected` chosen and its preview.
reference_screen card_games(int selected);
inline constexpr reference_screen information{"sample-information", 0x215ae1b3862d428aull};
// The key test with `passed` keys passed; 8 is its success screen.
reference_screen key_test(int passed);

}  // namespace zr::screens::sample_screens
