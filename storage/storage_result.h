// What the storage operations report, and the text their messages print for it.
#pragma once

namespace zr {

// 0 for success, failures negative: callers test `!= 0` or `< 0`.
enum storage_result : int {
  STORAGE_OK = 0,
  STORAGE_WRITE_FAILED = -1,  // the file could not be replaced; errno says why
  STORAGE_READ_FAILED = -2,   // the file could not be opened or read; errno says why
};

// The message text of `r`, without the reason; never null.
const char* storage_result_text(storage_result r);

}  // namespace zr
