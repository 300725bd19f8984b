// The harnesses' own shell: the launcher hands its commands to system(), or
// starts "/bin/sh -c" to run beside it, and a harness linking this has them
// recorded instead of run. Only a harness
// that asks for it (run_in_shell) has a command run by the real shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zr::fuzz {

// The commands handed to the shell since the last clear, in order.
std::vector<std::string>& shell_commands();

// Called with each command as it is handed to the shell, before the call
// returns: what a harness makes happen while the command "runs".
std::function<void(const std::string&)>& on_command();

// Runs `command` with /bin/sh as system() would; its exit status.
int run_in_shell(const std::string& command);

}  // namespace zr::fuzz
