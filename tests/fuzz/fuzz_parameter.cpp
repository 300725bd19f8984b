// A counters file of any bytes under the staged root: loaded, read, changed
// and saved again, and what was saved must load back as it was left.
#include <cstdint>
#include <cstdlib>

#include "storage/parameter.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::write_input("data/parameter", data, size);
  zr::parameter_init();
  const int32_t total = zr::get_total_val();
  const int32_t failed = zr::get_failed_val();
  const int32_t model = zr::get_modelnum_val();
  // A counter at its largest steps round, as the stored 32-bit word does.
  const auto passed = static_cast<int32_t>(static_cast<uint32_t>(zr::get_passed_val()) + 1u);
  zr::set_passed_val(passed);
  zr::set_total_val(total);
  zr::parameter_deinit();

  // The save replaced the file whole, so a fresh load sees exactly the record.
  zr::parameter_init();
  if (zr::get_total_val() != total || zr::get_passed_val() != passed || zr::get_failed_val() != failed ||
      zr::get_modelnum_val() != model)
    std::abort();
  zr::parameter_deinit();
  // The background "sync &" each save asks for is recorded, not run.
  zr::fuzz::shell_commands().clear();
  return 0;
}
