/*
 * Looks up the sample console's stored screen hashes by chosen line or by passed-key count,
 * through reference_at.
 */
#include "host/runs/console_screens/sample_screens.h"

namespace zr::screens::sample_screens {

reference_screen local_games(int selected) {
  // Only these lines have stored screens; any other selected gets the "no-reference" placeholder,
  // whose hash difference reports as the wanted one.
  static constexpr reference_step lines[] = {
      {0, {"sample-local-games-0", 0x8d1e2f578fb83653ull}},  // a folder
      {1, {"sample-local-games-1", 0x0c53bc578c42b707ull}},
      {3, {"sample-local-games-3", 0x9243848f3fd8bc8dull}},
      {4, {"sample-local-games-4", 0xfd72332a93a87d81ull}},  // a title with its mark
      {14, {"sample-local-games-14", 0x49045753499645f0ull}},  // the second page
  };
  return reference_at(lines, selected);
}

reference_screen card_games(int selected) {
  static constexpr reference_step lines[] = {
      {0, {"sample-card-games-0", 0xd8b4ce99745b0eacull}},
      {2, {"sample-card-games-2", 0xe80c8ca69bfc47aeull}},
  };
  return reference_at(lines, selected);
}

reference_screen key_test(int passed) {
  // Stored only for 0, 3 and 8 keys passed.
  static constexpr reference_step keys[] = {
      {0, {"sample-key-test-0", 0x35b52e1f2494d14bull}},
      {3, {"sample-key-test-3", 0x2bbd5daab4a719b7ull}},
      {8, {"sample-key-test-passed", 0xaeb79556fd3c8800ull}},
  };
  return reference_at(keys, passed);
}

}  // namespace zr::screens::sample_screens
