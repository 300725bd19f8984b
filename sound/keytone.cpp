/*
 * Loads one WAV tone into the shared `playback` record and plays it on demand. keytone_init clears
 * the record, then load opens the file, reads and checks its header, sets up the diagnostic
 * output, the device and the stream, and reads the data; any failure clears the record again.
 * keytone_play sends the data period by period, and keytone_exit releases it all.
 */
#include "sound/keytone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

pcm_container playback;

namespace {

constexpr const char* kDevice = "default";

// `reason`: why the read failed, when it did.
sound_result report_short_data(const char* path, uint32_t declared, long long present,
                               const char* reason = nullptr) {
  std::fprintf(stderr, "%s [%s]: %u bytes declared, %lld present%s%s\n", sound_result_text(SOUND_SHORT_DATA),
               path, declared, present, reason ? ": " : "", reason ? reason : "");
  return SOUND_SHORT_DATA;
}

sound_result load(const char* path) {
  // A null path still yields a name, so the messages below never print a null pointer.
  if (path == nullptr) path = "";
  const zr::unique_fd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    std::fprintf(stderr, "%s [%s]: %s\n", sound_result_text(SOUND_CANNOT_OPEN), path, std::strerror(errno));
    return SOUND_CANNOT_OPEN;
  }

  wav_container wav;
  if (WAV_ReadHeader(file.get(), &wav) != SOUND_OK) {
    std::fprintf(stderr, "%s [%s]\n", sound_result_text(SOUND_BAD_HEADER), path);
    return SOUND_BAD_HEADER;
  }
  // The header's length sizes the buffer: a file that cannot hold that much
  // data (cut short, or a corrupt length) is refused before anything is allocated.
  struct stat st;
  // Only a regular file that fstat can describe is checked here; anything else relies on the
  // short-read check at the end.
  if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The data present is the file's size minus the 44 header bytes: a 1,044-byte file holds
    // 1,000, so a declared length of 2,000 is refused.
    const long long present = st.st_size - static_cast<long long>(sizeof wav);
    if (wav.chunk.length > present) return report_short_data(path, wav.chunk.length, present);
  }

  snd_output_t* log = nullptr;
  if (const int rc = snd_output_stdio_attach(&log, stderr, 0); rc < 0) {
    std::fprintf(stderr, "%s: %s\n", sound_result_text(SOUND_NO_LOG), snd_strerror(rc));
    return SOUND_NO_LOG;
  }
  // Stored at once, so a later failure is released when keytone_init clears the record.
  playback.log.reset(log);

  snd_pcm_t* handle = nullptr;
  if (const int rc = snd_pcm_open(&handle, kDevice, SND_PCM_STREAM_PLAYBACK, 0); rc < 0) {
    std::fprintf(stderr, "%s [ %s]: %s\n", sound_result_text(SOUND_NO_DEVICE), kDevice, snd_strerror(rc));
    return SOUND_NO_DEVICE;
  }
  playback.handle.reset(handle);

  if (SNDWAV_SetParams(playback, wav) != SOUND_OK) {
    std::fprintf(stderr, "%s\n", sound_result_text(SOUND_BAD_PARAMS));
    return SOUND_BAD_PARAMS;
  }

  // Never play bytes that were not read: a file that shrank under us is refused too.
  const ssize_t got = SNDWAV_Read(file.get(), playback, wav);
  // A failed read counts as nothing present, with errno's reason.
  if (got < 0) return report_short_data(path, wav.chunk.length, 0, std::strerror(errno));
  if (static_cast<uint64_t>(got) < wav.chunk.length) return report_short_data(path, wav.chunk.length, got);
  return SOUND_OK;
}

}  // namespace

sound_result keytone_init(const char* path) {
  playback = pcm_container{};
  const sound_result r = load(path);
  // Clearing on failure closes whatever load already opened.
  if (r != SOUND_OK) playback = pcm_container{};
  return r;
}

void keytone_play() {
  if (!playback.handle) return;
  uint64_t written = 0;
  const uint64_t total = playback.data_size;
  while (written < total) {
    // At most one period's bytes per write; SNDWAV_WritePcm pads a shorter last one with silence.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(total - written, playback.chunk_bytes));
    // For 16-bit stereo (32 bits a frame), 1,000 bytes make 250 frames.
    const size_t frames = n * 8 / playback.bits_per_frame;
    const ssize_t r = SNDWAV_WritePcm(playback, frames, static_cast<size_t>(written));
    // Any short write ends the tone rather than repeating it.
    if (r != static_cast<ssize_t>(frames)) break;
    written += static_cast<uint64_t>(r) * playback.bits_per_frame / 8;
  }
  // Readies the stream again so the next tone starts afresh.
  snd_pcm_prepare(playback.handle.get());
}

sound_result keytone_exit() {
  playback = pcm_container{};
  return SOUND_OK;
}
