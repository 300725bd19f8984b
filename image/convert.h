// Conversion of decoded 3-byte RGB pictures to the display's pixel format.
#pragma once

#include <cstddef>

// A new malloc'ed buffer of `count` display pixels made from R, G, B bytes,
// or null when it cannot be allocated. Writes the display's bytes per pixel
// to `cpp`. An unsupported depth ends the process with status 1.
unsigned char* convertRGB2FB(const unsigned char* rgbbuff, unsigned long count, int bpp, int* cpp);
