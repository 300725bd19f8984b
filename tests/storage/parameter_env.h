// A staged console root for the counters file, with a "sync" of our own on
// PATH so saves neither flush the host's disks nor depend on its tools.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace zr::test {

class ParameterEnv : public StagedRoot {
 public:
  ParameterEnv();
  ~ParameterEnv();
  ParameterEnv(const ParameterEnv&) = delete;
  ParameterEnv& operator=(const ParameterEnv&) = delete;

  std::string file() const { return at("/data/parameter"); }
  // Lines the stand-in "sync" has logged, one per run.
  int sync_runs() const;
  // Waits up to two seconds for `n` runs (they go on in the background).
  bool wait_sync_runs(int n) const;

 private:
  bool had_path_ = false;
  std::string old_path_;
};

// 16 bytes, little-endian, written out by hand.
std::string le_record(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

}  // namespace zr::test
