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

void report_short_data(const char* path, uint32_t declared, long long present) {
  std::fprintf(stderr, "Error WAV data [%s]: %u bytes declared, %lld present\n", path, declared,
               present);
}

int load(const char* path) {
  if (path == nullptr) path = "";
  const zr::unique_fd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    std::fprintf(stderr, "Error open [%s]: %s\n", path, std::strerror(errno));
    return -1;
  }

  wav_container wav;
  if (WAV_ReadHeader(file.get(), &wav) < 0) {
    std::fprintf(stderr, "Error WAV_Parse [%s]\n", path);
    return -1;
  }
  // The header's length sizes the buffer: a file that cannot hold that much
  // data (cut short, or a corrupt length) is refused before anything is allocated.
  struct stat st;
  if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const long long present = st.st_size - static_cast<long long>(sizeof wav);
    if (wav.chunk.length > present) {
      report_short_data(path, wav.chunk.length, present);
      return -1;
    }
  }

  snd_output_t* log = nullptr;
  if (snd_output_stdio_attach(&log, stderr, 0) < 0) {
    std::fprintf(stderr, "Error snd_output_stdio_attach\n");
    return -1;
  }
  playback.log.reset(log);

  snd_pcm_t* handle = nullptr;
  if (const int rc = snd_pcm_open(&handle, kDevice, SND_PCM_STREAM_PLAYBACK, 0); rc < 0) {
    std::fprintf(stderr, "Error snd_pcm_open [ %s]: %s\n", kDevice, snd_strerror(rc));
    return -1;
  }
  playback.handle.reset(handle);

  if (SNDWAV_SetParams(playback, wav) < 0) {
    std::fprintf(stderr, "Error set_snd_pcm_params\n");
    return -1;
  }

  // Never play bytes that were not read: a file that shrank under us is refused too.
  const ssize_t got = SNDWAV_Read(file.get(), playback, wav);
  if (got < 0 || static_cast<uint64_t>(got) < wav.chunk.length) {
    report_short_data(path, wav.chunk.length, got < 0 ? 0 : got);
    return -1;
  }
  return 0;
}

}  // namespace

int keytone_init(const char* path) {
  playback = pcm_container{};
  if (load(path) < 0) {
    playback = pcm_container{};
    return -1;
  }
  return 0;
}

void keytone_play() {
  if (!playback.handle) return;
  uint64_t written = 0;
  const uint64_t total = playback.data_size;
  while (written < total) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(total - written, playback.chunk_bytes));
    const size_t frames = n * 8 / playback.bits_per_frame;
    const ssize_t r = SNDWAV_WritePcm(playback, frames, static_cast<size_t>(written));
    if (r != static_cast<ssize_t>(frames)) break;
    written += static_cast<uint64_t>(r) * playback.bits_per_frame / 8;
  }
  snd_pcm_prepare(playback.handle.get());
}

int keytone_exit() {
  playback = pcm_container{};
  return 0;
}
