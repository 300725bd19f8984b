// The test counters file "/data/parameter": four 32-bit values kept in a
// process-wide record; every change is written through to storage.
// For one thread only.
#pragma once

#include <cstdint>
#include <string>

#include "storage/storage_result.h"

namespace zr {

// Loads the record; a missing or unreadable file is recreated with the
// recovery values. Always STORAGE_OK (0).
storage_result parameter_init();
void parameter_deinit();
// Writes the record to the file, replacing it whole. STORAGE_OK (0), or
// STORAGE_WRITE_FAILED (-1; the record in memory keeps its values).
storage_result parameter_save();
// Resets the record to 0, 0, 0, 8121 and writes it. STORAGE_OK (0), or
// STORAGE_WRITE_FAILED (-1).
storage_result parameter_recovery();

void set_total_val(std::int32_t val);
void set_passed_val(std::int32_t val);
void set_failed_val(std::int32_t val);
void set_modelnum_val(std::int32_t val);
std::int32_t get_total_val();
std::int32_t get_passed_val();
std::int32_t get_failed_val();
std::int32_t get_modelnum_val();

// The folder of the user interface's pictures, with a trailing '/'.
std::string get_ui_image_path();

}  // namespace zr
