// What the harnesses share: the fuzzer's bytes as a file in a folder of this
// process's own (the loaders take paths), and a staged console root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::fuzz {

// The staged root of this process, made on first use, in memory where there is some.
const std::string& root();

// Writes `size` bytes to `name` below the root; returns the path.
std::string write_input(const std::string& name, const uint8_t* data, std::size_t size);

}  // namespace zr::fuzz
