// A counters file of any bytes under the staged root: loaded, read, changed
// and saved again.
#include <cstdint>

#include "host/fuzz/fuzz_input.h"
#include "storage/parameter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::write_input("data/parameter", data, size);
  zr::parameter_init();
  const int32_t total = zr::get_total_val();
  // A counter at its largest steps round, as the stored 32-bit word does.
  zr::set_passed_val(static_cast<int32_t>(static_cast<uint32_t>(zr::get_passed_val()) + 1u));
  zr::set_total_val(total);
  zr::parameter_deinit();
  return 0;
}
