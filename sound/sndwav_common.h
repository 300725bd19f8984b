// PCM streams configured from a WAV header, and whole-period reads and writes.
#pragma once

#include <alsa/asoundlib.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sound/sound_result.h"
#include "sound/wav_parser.h"

struct pcm_handle_closer {
  void operator()(snd_pcm_t* h) const { snd_pcm_close(h); }
};
struct pcm_output_closer {
  void operator()(snd_output_t* o) const { snd_output_close(o); }
};
struct pcm_buf_freer {
  void operator()(unsigned char* p) const { std::free(p); }
};

// The state of one open stream. A value-initialised record holds nothing;
// assigning one to a record releases what it held.
struct pcm_container {
  std::unique_ptr<snd_pcm_t, pcm_handle_closer> handle;
  std::unique_ptr<snd_output_t, pcm_output_closer> log;
  snd_pcm_uframes_t chunk_size = 0;  // frames per period, the unit of every write
  snd_pcm_uframes_t buffer_size = 0;
  snd_pcm_format_t format = SND_PCM_FORMAT_S8;  // 0, as in a cleared record
  uint16_t channels = 0;
  size_t chunk_bytes = 0;
  uint32_t data_size = 0;
  size_t bits_per_sample = 0;
  size_t bits_per_frame = 0;
  // (data_size / chunk_bytes + 1) * chunk_bytes bytes: whole periods, so the
  // silence that completes the last one stays inside.
  std::unique_ptr<unsigned char[], pcm_buf_freer> data_buf;
};

// Size of `data_buf` for `data_size` bytes in periods of `chunk_bytes`, or 0
// when it cannot be represented in a size_t (32-bit board).
size_t SNDWAV_P_DataBufSize(uint32_t data_size, size_t chunk_bytes);

// SOUND_OK (0), or SOUND_BAD_FORMAT for a format tag other than PCM. A PCM
// sample size the device is not offered gives SND_PCM_FORMAT_UNKNOWN.
sound_result SNDWAV_P_GetFormat(const wav_container& wav, snd_pcm_format_t* snd_format);
// Configures the open `sndpcm.handle` from the header and allocates
// `data_buf`. SOUND_OK (0), or SOUND_BAD_PARAMS after a message naming the
// step that failed.
sound_result SNDWAV_SetParams(pcm_container& sndpcm, const wav_container& wav);
// One read of `chunk.length` bytes into `data_buf`; the read's result.
ssize_t SNDWAV_Read(int fd, pcm_container& sndpcm, const wav_container& wav);
// Writes `wcount` frames from `data_buf` + `offset`, padded with silence to a
// whole period. Frames written.
ssize_t SNDWAV_WritePcm(pcm_container& sndpcm, size_t wcount, size_t offset);
// Reads one period into the start of `data_buf`. `rcount` when the period is
// complete, else the frames read before a hard error.
ssize_t SNDWAV_ReadPcm(pcm_container& sndpcm, size_t rcount);
