// The 44-byte header of a plain PCM WAV file: read, checked, written, printed.
#pragma once

#include <cstdint>

#include "sound/sound_result.h"

// "RIFF" .. "WAVE": the outer header.
struct wav_header {
  uint32_t magic;
  uint32_t length;
  uint32_t type;
};

// The 16-byte "fmt " chunk with its own header.
struct wav_fmt {
  uint32_t magic;
  uint32_t size;
  uint16_t format;
  uint16_t channels;
  uint32_t sample_rate;
  uint32_t bytes_p_second;
  uint16_t blocks_align;
  uint16_t sample_length;
};

// The header of the "data" chunk; the PCM bytes follow it.
struct wav_chunk {
  uint32_t type;
  uint32_t length;
};

// Laid out as in the file (little-endian target, no gaps).
struct wav_container {
  wav_header header;
  wav_fmt fmt;
  wav_chunk chunk;
};

static_assert(sizeof(wav_header) == 12 && sizeof(wav_fmt) == 24 && sizeof(wav_chunk) == 8 &&
              sizeof(wav_container) == 44);

inline constexpr uint32_t WAV_RIFF = 0x46464952;  // "RIFF"
inline constexpr uint32_t WAV_WAVE = 0x45564157;  // "WAVE"
inline constexpr uint32_t WAV_FMT = 0x20746D66;   // "fmt "
inline constexpr uint32_t WAV_DATA = 0x61746164;  // "data"

// Reads the header from the start of `fd`; on success `fd` stands at the
// first PCM byte. SOUND_OK (0), or SOUND_HEADER_READ on a short or failed
// read, SOUND_NOT_PLAIN_WAV on an unsupported layout.
sound_result WAV_ReadHeader(int fd, wav_container* container);
// Writes a valid header at the current position of `fd`. SOUND_OK (0), or
// SOUND_NOT_PLAIN_WAV, or SOUND_HEADER_WRITE.
sound_result WAV_WriteHeader(int fd, const wav_container* container);
// SOUND_OK (0) when the header has the plain layout this module accepts,
// else SOUND_NOT_PLAIN_WAV.
sound_result WAV_P_CheckValid(const wav_container* container);
void WAV_P_PrintHeader(const wav_container* container);
const char* WAV_P_FmtString(uint16_t fmt);
