// zr_vm_driver's mode on the PC.
#pragma once

#include <string>

namespace zr::vm {

int host_main(const std::string& root, const std::string& script, const std::string& launcher,
              const std::string& shots);

}  // namespace zr::vm
