// What every piece of zr_vm_driver says and reads: result lines on standard
// output, a pause, a whole file.
#pragma once

#include <string>

namespace zr::vm {

// A line "@@VM LINE" on standard output: a result, a log line or (in the VM)
// a request to the runner.
void say(const std::string& line);
// "@@VM check NAME pass|fail [DETAIL]".
void check(const std::string& name, bool pass, const std::string& detail = "");
void sleep_ms(int ms);
// The whole file; empty when it cannot be read.
std::string read_text(const std::string& path);

}  // namespace zr::vm
