// Tone files written by the tests themselves, and what a device should get.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/wav_parser.h"

namespace zr::test {

using bytes = std::vector<unsigned char>;

// A plain 44-byte PCM header; `data_length` goes into `chunk.length`.
wav_container make_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_length,
                          uint16_t format = 1);

// The header through WAV_WriteHeader, then `data`. False if any step fails.
bool write_tone(const std::string& path, const wav_container& header, const bytes& data);

// `n` bytes that are never a silence byte (0x00 or 0x80) and rarely repeat.
bytes tone_data(size_t n);

// The raw 44 bytes of a header, for building layouts the writer refuses.
bytes header_bytes(const wav_container& header);

// Empty when equal, else where `got` first differs from `want`: short enough
// to read when a few thousand PCM bytes differ.
std::string first_difference(const std::string& got, const std::string& want);
#define EXPECT_SAME_BYTES(got, want) EXPECT_EQ(zr::test::first_difference((got), (want)), "")

// ALSA_CONFIG_PATH for the rest of this process; the library reads it anew on
// the next stream opened.
void use_alsa_config(const std::string& path);

// Registers, once per test program, an environment that unloads the tone and
// drops alsa-lib's process-wide configuration cache when the tests end, so the
// leak checker sees only what this code allocates.
const ::testing::Environment* release_alsa_after_tests();

}  // namespace zr::test
