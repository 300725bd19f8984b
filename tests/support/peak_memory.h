// Peak memory of a piece of work, measured in a child process: what the
// kernel saw resident at the worst moment, not what was left at the end.
#pragma once

#include <cstdint>
#include <functional>

namespace zr::test {

struct peak_result {
  int status = -1;            // what `work` returned, or -1 when the child died
  std::int64_t added_bytes = 0;  // peak resident memory above an idle twin child
};

// Runs `work` in a forked child and compares the child's peak resident size
// with that of a twin that does nothing. `work` returns a small status
// (0 to 255) that comes back in the result.
peak_result peak_memory_of(const std::function<int()>& work);

// How much more resident memory this build's instrumentation makes a load
// take: AddressSanitizer keeps freed blocks in quarantine and a shadow byte
// for every eight.
double instrumented_memory_factor();

}  // namespace zr::test
