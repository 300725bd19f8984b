// Fixed paths of the console's file system.
//
// Every fixed absolute path the program uses (files, folders, device nodes,
// scripts, and the paths inside the shell commands it runs) goes through
// sys_path(). With the environment variable ZIRUREZ_ROOT unset, as on the
// console, the path comes back unchanged; set, its value is put in front, so
// tests and host tools can stage a console's file system in a folder.
// Paths taken from the environment or from configuration files are used as
// given and do not go through here.
#pragma once

#include <string>
#include <string_view>

namespace zr {

// The staging root, ZIRUREZ_ROOT as it is now; empty when unset. The program
// never changes its own environment, so every path of a run has the same root.
std::string sys_root();

// `path` with the staging root in front of it.
std::string sys_path(std::string_view path);

}  // namespace zr
