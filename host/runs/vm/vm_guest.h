// zr_vm_driver's mode in the VM.
#pragma once

#include <string>

namespace zr::vm {

// Started by the service manager; `unit` is the launcher's service.
int guest_main(const std::string& script, const std::string& unit);

}  // namespace zr::vm
