// A counters file of any bytes under the staged root: loaded, read, changed
// and saved again.
#include <cstdint>

#include "host/fuzz/fuzz_input.h"
#include "storage/parameter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::write_input("data/parameter", data, size);
  zr::parameter_init();
  const int32_t total = zr::get_total_val();
  zr::set_passed_val(zr::get_passed_val() + 1);
  zr::set_total_val(total);
  zr::parameter_deinit();
  return 0;
}
