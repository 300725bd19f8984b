// Peak memory of one load, measured in a program of its own: what the kernel
// saw resident at the worst moment, not what was left at the end.
#pragma once

#include <cstdint>
#include <string>

namespace zr::test {

struct peak_result {
  int status = -1;               // the probe's exit status: 0 loaded, 1 refused
  std::int64_t added_bytes = 0;  // peak resident size above the probe loading nothing
};

// Runs the load probe on `file` as `what` ("png-size", "image", "font" or
// "tone") with this process's environment.
peak_result load_peak(const std::string& what, const std::string& file);

// How much more resident memory this build's instrumentation makes a load
// take: AddressSanitizer keeps freed blocks in quarantine, pads every block
// and adds a shadow byte for every eight.
double instrumented_memory_factor();

}  // namespace zr::test
