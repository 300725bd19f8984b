// The tests' staged console's screens drawn from names and texts, each checked
// once by eye (stage_console with stage_card_screens, tests/support/console_stage.h).
#pragma once

#include "host/runs/console_screens/expected_screens.h"

namespace zr::test::staged_screens {

using screens::reference_screen;

// The card's six games with line `selected` chosen and its preview.
reference_screen card_games(int selected);
// The folder "More" with a game in it added to the card: the folder first, chosen.
inline constexpr reference_screen card_with_folder{"staged-card-with-folder", 0xc88ccf96fe754899ull};
// The card's folder gone: its background alone.
inline constexpr reference_screen card_empty{"staged-card-empty", 0x34df84d00fed4c65ull};
inline constexpr reference_screen information{"staged-information", 0xf8f20cf7facc87d5ull};
// The key test with `passed` keys passed; 8 is its success screen.
reference_screen key_test(int passed);
// A key out of turn.
inline constexpr reference_screen key_fail{"staged-key-fail", 0x132b86c00c455923ull};

}  // namespace zr::test::staged_screens
