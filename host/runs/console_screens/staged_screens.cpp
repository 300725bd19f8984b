/*
 * Looks up the staged test console's stored screen hashes by chosen line or by passed-key count,
 * through screens::reference_at.
 */
#include "host/runs/console_screens/staged_screens.h"

namespace zr::test::staged_screens {

using screens::reference_step;

reference_screen card_games(int selected) {
  static constexpr reference_step lines[] = {
      {0, {"staged-card-games-0", 0x0dcb398333fa074aull}}, {1, {"staged-card-games-1", 0xce895d4ae42aff22ull}},
      {2, {"staged-card-games-2", 0x884994ed55ffd14eull}}, {3, {"staged-card-games-3", 0xdeb988ab06d363faull}},
      {4, {"staged-card-games-4", 0x490733fa16096cf8ull}}, {5, {"staged-card-games-5", 0x5039a1867671d036ull}},
  };
  return screens::reference_at(lines, selected);
}

reference_screen key_test(int passed) {
  // Every count from 0 to 8 is stored, 8 being the success screen; 9 or more gives the
  // placeholder.
  static constexpr reference_step keys[] = {
      {0, {"staged-key-test-0", 0x69b686b15d4761a2ull}}, {1, {"staged-key-test-1", 0x2a8d6868f2223adeull}},
      {2, {"staged-key-test-2", 0xb7caf86035c711a2ull}}, {3, {"staged-key-test-3", 0x794eb40a5bd799b2ull}},
      {4, {"staged-key-test-4", 0x843c68487603f132ull}}, {5, {"staged-key-test-5", 0x8c04e1ca54e1f882ull}},
      {6, {"staged-key-test-6", 0xfd60c4f52341ca32ull}}, {7, {"staged-key-test-7", 0x19a67f2f8e160f4eull}},
      {8, {"staged-key-test-passed", 0x38e9286f4dbb22bdull}},
  };
  return screens::reference_at(keys, passed);
}

}  // namespace zr::test::staged_screens
