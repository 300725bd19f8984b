// The tone files, through the product's own WAV parser.
#pragma once

#include <string>

#include "sound/wav_parser.h"

namespace zr::vm {

// A tone file as the player reads it: the plain header through sound/'s
// parser, then the data chunk's bytes (fewer where the file ends early).
struct tone_file {
  wav_container wav{};
  std::string data;
};
bool read_tone(const std::string& path, tone_file& out);
// `seconds` of silence appended to the tone's data, the header's lengths
// kept right. 0, or 1 when the file is not a tone or cannot be written.
int pad_wav(const std::string& path, double seconds);

}  // namespace zr::vm
