// A plain 44-byte PCM WAV header, for the host tools and the tests that
// write tone files.
#pragma once

#include <cstdint>

#include "sound/wav_parser.h"

namespace zr::wavheader {

// `data_length` goes into the data chunk's length.
wav_container pcm_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_length,
                         uint16_t format = 1);

}  // namespace zr::wavheader
