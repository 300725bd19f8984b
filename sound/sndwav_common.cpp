#include "sound/sndwav_common.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "base/load_budget.h"

namespace {

// An ALSA step of the set-up that failed: its message, then the library's reason.
sound_result alsa_failed(const char* what, int rc) {
  std::fprintf(stderr, "%s: %s\n", what, snd_strerror(rc));
  return SOUND_BAD_PARAMS;
}

// A suspended stream is resumed as the library intends; these bound the wait
// so a stream that stays suspended cannot hold the key handling for ever.
constexpr int kResumeTries = 10;
constexpr useconds_t kResumePauseUs = 50000;
constexpr int kSuspendsWithoutProgress = 3;

constexpr unsigned kBufferTimeCapUs = 500000;
constexpr int kWaitMs = 1000;

// What one tone may take, within the load budget: the device's buffer (the
// time cap alone leaves it to the rate), and the tone's data in whole periods.
// No audio hardware offers rates past kMaxRate; a header's rate near 2^31 would
// otherwise make half-second periods of gigabytes.
constexpr unsigned kMaxRate = 384000;
constexpr size_t kMaxDeviceBufferBytes = size_t{1} << 20;
constexpr size_t kMaxToneDataBytes = zr::kLoadBudgetBytes - 2 * kMaxDeviceBufferBytes;

// snd_pcm_resume until it stops asking to wait; when that fails, or leaves the
// stream suspended, start over with snd_pcm_prepare.
int recover_suspend(snd_pcm_t* handle) {
  int err = snd_pcm_resume(handle);
  for (int tries = 0; err == -EAGAIN && tries < kResumeTries; ++tries) {
    usleep(kResumePauseUs);
    err = snd_pcm_resume(handle);
  }
  if (err < 0 || snd_pcm_state(handle) == SND_PCM_STATE_SUSPENDED) err = snd_pcm_prepare(handle);
  return err;
}

}  // namespace

size_t SNDWAV_P_DataBufSize(uint32_t data_size, size_t chunk_bytes) {
  if (chunk_bytes == 0) return 0;
  // Worked out in 64 bits: on the board size_t has 32, and a length near 4 GiB
  // would wrap to a small block that the read then overruns.
  const uint64_t periods = uint64_t{data_size} / chunk_bytes + 1;
  const uint64_t bytes = periods * chunk_bytes;
  if (bytes > std::numeric_limits<size_t>::max()) return 0;
  return static_cast<size_t>(bytes);
}

sound_result SNDWAV_P_GetFormat(const wav_container& wav, snd_pcm_format_t* snd_format) {
  if (wav.fmt.format != 1) return SOUND_BAD_FORMAT;
  switch (wav.fmt.sample_length) {
    case 8: *snd_format = SND_PCM_FORMAT_U8; break;
    case 16: *snd_format = SND_PCM_FORMAT_S16_LE; break;
    default: *snd_format = SND_PCM_FORMAT_UNKNOWN; break;
  }
  return SOUND_OK;
}

sound_result SNDWAV_SetParams(pcm_container& sndpcm, const wav_container& wav) {
  snd_pcm_t* handle = sndpcm.handle.get();
  snd_pcm_hw_params_t* hwparams;
  snd_pcm_hw_params_alloca(&hwparams);

  if (const int rc = snd_pcm_hw_params_any(handle, hwparams); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_any/n", rc);
  if (const int rc = snd_pcm_hw_params_set_access(handle, hwparams, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_access", rc);
  snd_pcm_format_t format;
  if (const sound_result r = SNDWAV_P_GetFormat(wav, &format); r != SOUND_OK) {
    std::fprintf(stderr, "%s\n", sound_result_text(r));
    return SOUND_BAD_PARAMS;
  }
  // The library asserts on SND_PCM_FORMAT_UNKNOWN instead of refusing it, which
  // would end the process: refuse it here, the same way.
  if (format == SND_PCM_FORMAT_UNKNOWN) {
    std::fprintf(stderr, "Error snd_pcm_hw_params_set_format\n");
    return SOUND_BAD_PARAMS;
  }
  if (const int rc = snd_pcm_hw_params_set_format(handle, hwparams, format); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_format", rc);
  sndpcm.format = format;
  if (const int rc = snd_pcm_hw_params_set_channels(handle, hwparams, wav.fmt.channels); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_channels", rc);
  sndpcm.channels = wav.fmt.channels;

  if (wav.fmt.sample_rate == 0 || wav.fmt.sample_rate > kMaxRate) {
    std::fprintf(stderr, "Error WAV sample rate [%u Hz]: no tone has it\n", wav.fmt.sample_rate);
    return SOUND_BAD_PARAMS;
  }
  const size_t frame_bytes =
      static_cast<size_t>(snd_pcm_format_physical_width(format) / 8) * wav.fmt.channels;
  snd_pcm_uframes_t max_frames = kMaxDeviceBufferBytes / frame_bytes;
  if (const int rc = snd_pcm_hw_params_set_buffer_size_max(handle, hwparams, &max_frames); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_buffer_size_max", rc);

  unsigned exact_rate = wav.fmt.sample_rate;
  if (const int rc = snd_pcm_hw_params_set_rate_near(handle, hwparams, &exact_rate, nullptr); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_rate_near", rc);
  if (exact_rate != wav.fmt.sample_rate) {
    std::fprintf(stderr,
                 "The rate %u Hz is not supported by your hardware.\n ==> Using %u Hz instead./n",
                 wav.fmt.sample_rate, exact_rate);
  }

  unsigned buffer_time;
  if (const int rc = snd_pcm_hw_params_get_buffer_time_max(hwparams, &buffer_time, nullptr); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_get_buffer_time_max", rc);
  if (buffer_time > kBufferTimeCapUs) buffer_time = kBufferTimeCapUs;
  unsigned period_time = buffer_time / 4;
  if (const int rc = snd_pcm_hw_params_set_buffer_time_near(handle, hwparams, &buffer_time, nullptr); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_buffer_time_near", rc);
  if (const int rc = snd_pcm_hw_params_set_period_time_near(handle, hwparams, &period_time, nullptr); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params_set_period_time_near", rc);
  if (const int rc = snd_pcm_hw_params(handle, hwparams); rc < 0)
    return alsa_failed("Error snd_pcm_hw_params(handle, params)", rc);

  snd_pcm_hw_params_get_period_size(hwparams, &sndpcm.chunk_size, nullptr);
  snd_pcm_hw_params_get_buffer_size(hwparams, &sndpcm.buffer_size);
  if (sndpcm.chunk_size == sndpcm.buffer_size) {
    std::fprintf(stderr, "Can't use period equal to buffer size (%lu == %lu)\n", sndpcm.chunk_size,
                 sndpcm.buffer_size);
    return SOUND_BAD_PARAMS;
  }

  const int width = snd_pcm_format_physical_width(format);
  sndpcm.bits_per_sample = width > 0 ? static_cast<size_t>(width) : 0;
  sndpcm.bits_per_frame = sndpcm.bits_per_sample * wav.fmt.channels;
  sndpcm.chunk_bytes = sndpcm.chunk_size * sndpcm.bits_per_frame / 8;
  sndpcm.data_size = wav.chunk.length;

  const size_t buf_bytes = SNDWAV_P_DataBufSize(wav.chunk.length, sndpcm.chunk_bytes);
  if (buf_bytes > kMaxToneDataBytes) {
    std::fprintf(stderr, "Error WAV data: %u bytes, more than a key tone may hold\n",
                 wav.chunk.length);
    return SOUND_BAD_PARAMS;
  }
  unsigned char* buf = buf_bytes ? static_cast<unsigned char*>(std::malloc(buf_bytes)) : nullptr;
  if (buf == nullptr) {
    std::fprintf(stderr, "Error malloc: [data_buf]\n");
    return SOUND_BAD_PARAMS;
  }
  sndpcm.data_buf.reset(buf);
  return SOUND_OK;
}

ssize_t SNDWAV_Read(int fd, pcm_container& sndpcm, const wav_container& wav) {
  return ::read(fd, sndpcm.data_buf.get(), wav.chunk.length);
}

namespace {

// What differs between playing and capturing in the shared transfer loop.
struct Transfer {
  snd_pcm_sframes_t (*io)(snd_pcm_t*, unsigned char*, snd_pcm_uframes_t);
  const char* wait_message;  // after a short transfer; null for none
  const char* call;          // named in the error report
  const char* error_end;     // what follows the report
};

// Moves `count` frames from or to `data`, waiting out short transfers and
// recovering underruns and suspends; returns the frames moved before an error.
ssize_t transfer_frames(snd_pcm_t* handle, const Transfer& t, unsigned char* data, size_t count,
                        size_t bits_per_frame) {
  ssize_t done = 0;
  int suspends = 0;
  while (count > 0) {
    const snd_pcm_sframes_t r = t.io(handle, data, count);
    if (r == -EAGAIN || (r >= 0 && static_cast<size_t>(r) < count)) {
      snd_pcm_wait(handle, kWaitMs);
      if (t.wait_message) std::fputs(t.wait_message, stderr);
    } else if (r == -EPIPE) {
      snd_pcm_prepare(handle);
      std::fprintf(stderr, "<<<<<<<<<<<<<<< Buffer Underrun >>>>>>>>>>>>>>>\n");
    } else if (r == -ESTRPIPE) {
      std::fprintf(stderr, "<<<<<<<<<<<<<<< Need suspend >>>>>>>>>>>>>>>\n");
      if (++suspends > kSuspendsWithoutProgress || recover_suspend(handle) < 0) {
        std::fprintf(stderr, "Error %s: [%s]%s", t.call, snd_strerror(static_cast<int>(r)), t.error_end);
        return done;
      }
    } else if (r < 0) {
      std::fprintf(stderr, "Error %s: [%s]%s", t.call, snd_strerror(static_cast<int>(r)), t.error_end);
      return done;
    }
    if (r > 0) {
      suspends = 0;
      done += r;
      count -= static_cast<size_t>(r);
      data += static_cast<size_t>(r) * bits_per_frame / 8;
    }
  }
  return done;
}

snd_pcm_sframes_t write_frames(snd_pcm_t* h, unsigned char* data, snd_pcm_uframes_t n) {
  return snd_pcm_writei(h, data, n);
}
snd_pcm_sframes_t read_frames(snd_pcm_t* h, unsigned char* data, snd_pcm_uframes_t n) {
  return snd_pcm_readi(h, data, n);
}

constexpr Transfer kPlay{write_frames, "<<<<<<<<<<<<<<< snd_pcm_wait >>>>>>>>>>>>>>>\n",
                         "snd_pcm_writei", ""};
constexpr Transfer kCapture{read_frames, nullptr, "snd_pcm_readi", "\n"};

}  // namespace

ssize_t SNDWAV_WritePcm(pcm_container& sndpcm, size_t wcount, size_t offset) {
  unsigned char* data = sndpcm.data_buf.get() + offset;
  size_t count = wcount;
  if (count < sndpcm.chunk_size) {
    snd_pcm_format_set_silence(sndpcm.format, data + count * sndpcm.bits_per_frame / 8,
                               static_cast<unsigned>((sndpcm.chunk_size - count) * sndpcm.channels));
    count = sndpcm.chunk_size;
  }

  return transfer_frames(sndpcm.handle.get(), kPlay, data, count, sndpcm.bits_per_frame);
}

ssize_t SNDWAV_ReadPcm(pcm_container& sndpcm, size_t rcount) {
  const ssize_t got = transfer_frames(sndpcm.handle.get(), kCapture, sndpcm.data_buf.get(),
                                      sndpcm.chunk_size, sndpcm.bits_per_frame);
  // The frames read before an error, never a count that could pass for a full period.
  if (static_cast<size_t>(got) < sndpcm.chunk_size) return got;
  return static_cast<ssize_t>(rcount);
}
