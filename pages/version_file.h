// The six lines of "/etc/version" the system information page shows.
#pragma once

#include <cstddef>
#include <cstdio>

// The most of the version file that is read. Six lines of a few words each
// need far less; the bound keeps a broken or endless file from taking the
// console's memory and the page's time.
inline constexpr std::size_t kVersionFileMax = std::size_t{64} << 10;

// Reads one line into `*buf` (made with 35 bytes when null, doubled as the
// line needs), without its line feed. The characters consumed (the line feed
// counts), or -1 at the end of the file. When memory runs out, what fitted
// is kept and the rest of the line is skipped.
long __getline(char** buf, std::size_t* capacity, std::FILE* file);

// Reads the six lines into their own new buffers. 0 when all six were read;
// -1 when the file cannot be read (with a message) or ends early: the line
// that met the end is empty, the later ones stay null.
int loadversion(char** model, char** data_code, char** system_version, char** pcba_version,
                char** verstion, char** checksun);
