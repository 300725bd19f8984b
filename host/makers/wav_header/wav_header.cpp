/*
 * Fills a 44-byte PCM WAV header from the format and the data length; the caller writes it just
 * before the samples.
 */
#include "host/makers/wav_header/wav_header.h"

namespace zr::wavheader {

wav_container pcm_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_length,
                         uint16_t format) {
  wav_container h{};
  h.header.magic = WAV_RIFF;
  // The RIFF length is the file size less 8: the 36 header bytes after this field plus the data.
  h.header.length = 36 + data_length;
  h.header.type = WAV_WAVE;
  h.fmt.magic = WAV_FMT;
  h.fmt.size = 16;
  h.fmt.format = format;
  h.fmt.channels = channels;
  h.fmt.sample_rate = rate;
  // Mono 16-bit at 22050 Hz gives a block align of 2 and 44100 bytes per second.
  h.fmt.blocks_align = static_cast<uint16_t>(channels * bits / 8);
  h.fmt.bytes_p_second = rate * h.fmt.blocks_align;
  h.fmt.sample_length = bits;
  h.chunk.type = WAV_DATA;
  h.chunk.length = data_length;
  return h;
}

}  // namespace zr::wavheader
