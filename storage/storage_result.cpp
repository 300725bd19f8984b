#include "storage/storage_result.h"

namespace zr {

const char* storage_result_text(storage_result r) {
  // The counters file is the one file this module replaces: the texts name it.
  switch (r) {
    case STORAGE_OK: return "ok";
    case STORAGE_WRITE_FAILED: return "create parameter file fail";
    case STORAGE_READ_FAILED: return "open parameter file fail";
  }
  return "unknown storage result";
}

}  // namespace zr
