// The test counters file "/data/parameter": four 32-bit values kept in a
// process-wide record; every change is written through to storage.
// For one thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zr {

// Loads the record; a missing or unreadable file is recreated with the
// recovery values. Always 0.
int parameter_init();
void parameter_deinit();
// Writes the record to the file, replacing it whole. 0, or -1 on failure
// (the record in memory keeps its values).
int parameter_save();
// Resets the record to 0, 0, 0, 8121 and writes it. 0, or -1 on failure.
int parameter_recovery();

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
