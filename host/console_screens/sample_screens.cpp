/*
 * Names the reference frames of the sample console by the state that shows them. Each table pairs
 * a selected entry or passed-key count with a frame name and a 64-bit value, and each function
 * hands its table and index to reference_at.
 */
#include "host/console_screens/sample_screens.h"

namespace zr::screens::sample_screens {

reference_screen local_games(int selected) {
  static constexpr reference_step lines[] = {
      {0, {"sample-local-games-0", 0x63daaf73a4867320ull}},  // a folder
      {1, {"sample-local-games-1", 0x543e2ebe12f36a7cull}},
      {3, {"sample-local-games-3", 0x859946dfcfd3b62aull}},
      {4, {"sample-local-games-4", 0xd4f9a78aed81c366ull}},  // a title with its mark
      {14, {"sample-local-games-14", 0x3b7e99a5939f7c83ull}},  // the second page
  };
  return reference_at(lines, selected);
}

reference_screen card_games(int selected) {
  static constexpr reference_step lines[] = {
      {0, {"sample-card-games-0", 0x470496b2096ecf45ull}},
      {2, {"sample-card-games-2", 0x78955674ca6a0f56ull}},
  };
  return reference_at(lines, selected);
}

// 8 matches composer::key_test's success screen, which it shows for any passed of 8 or more.
reference_screen key_test(int passed) {
  static constexpr reference_step keys[] = {
      {0, {"sample-key-test-0", 0x35b52e1f2494d14bull}},
      {3, {"sample-key-test-3", 0x2bbd5daab4a719b7ull}},
      {8, {"sample-key-test-passed", 0xaeb79556fd3c8800ull}},
  };
  return reference_at(keys, passed);
}

}  // namespace zr::screens::sample_screens
