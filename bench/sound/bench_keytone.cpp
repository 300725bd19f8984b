// Cost of one key press as the menu makes it: the tone is released, loaded
// again and played. Played on the file device of host/doubles/alsa/asound.conf into
// /dev/null, so what is measured is the program's and the library's work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sound/keytone.h"
#include "tests/support/test_support.h"

namespace {

// A 100 ms tone, 44100 Hz 16-bit stereo, in a fresh folder.
class ToneFile {
 public:
  ToneFile() : path_(dir_.at("tone.wav")) {
    const uint32_t frames = 4410;
    const uint32_t bytes = frames * 4;
    wav_container h{};
    h.header = {WAV_RIFF, 36 + bytes, WAV_WAVE};
    h.fmt = {WAV_FMT, 16, 1, 2, 44100, 44100 * 4, 4, 16};
    h.chunk = {WAV_DATA, bytes};
    std::vector<unsigned char> data(bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13);

    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || WAV_WriteHeader(fd, &h) != 0 ||
        ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      std::abort();
    ::close(fd);
  }
  const char* path() const { return path_.c_str(); }

 private:
  zr::test::TempDir dir_;
  std::string path_;
};

void BM_KeyPress(benchmark::State& state) {
  ToneFile tone;
  for (auto _ : state) {
    keytone_exit();
    if (keytone_init(tone.path()) != 0) {
      state.SkipWithError("keytone_init failed");
      break;
    }
    keytone_play();
  }
  keytone_exit();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyPress)->Unit(benchmark::kMicrosecond);

// The same tone played again on the open stream, for comparison.
void BM_PlayLoadedTone(benchmark::State& state) {
  ToneFile tone;
  if (keytone_init(tone.path()) != 0) {
    state.SkipWithError("keytone_init failed");
    return;
  }
  for (auto _ : state) keytone_play();
  keytone_exit();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayLoadedTone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The console's "default" device, played into /dev/null.
  setenv("ALSA_CONFIG_PATH", ZR_HOST_ALSA_CONF, 1);
  unsetenv("ZIRUREZ_ALSA_FILE");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
