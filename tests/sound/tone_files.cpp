/*
 * Helpers shared by the sound tests. They write tone files through the parser's own header writer
 * and make recognizable sample bytes. They also compare byte strings with a short report, point
 * alsa-lib at a test configuration and free its global cache when the program's tests end.
 */
#include "tests/sound/tone_files.h"

#include "sound/keytone.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/makers/wav_header/wav_header.h"
#include "tests/support/test_support.h"

namespace zr::test {

wav_container make_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_length,
                          uint16_t format) {
  return wavheader::pcm_header(channels, rate, bits, data_length, format);
}

bool write_tone(const std::string& path, const wav_container& header, const bytes& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The header goes through WAV_WriteHeader, so a header the writer refuses makes write_tone
  // return false. The data goes out in one write, and a short write counts as failure.
  bool ok = WAV_WriteHeader(fd, &header) == 0;
  if (ok && !data.empty()) ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  // close runs even after a failed step, so no descriptor is left open.
  return ::close(fd) == 0 && ok;
}

bytes tone_data(size_t n) {
  bytes out(n);
  // Values stay in 1..127, so never 0x00 or 0x80; i / 251 shifts the pattern every 251 bytes. For
  // example, i = 18 gives 1 + 126 = 127 and i = 19 gives 1 + 133 % 127 = 7.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(1 + (i * 7 + i / 251) % 127);
  return out;
}

bytes header_bytes(const wav_container& header) {
  bytes out(sizeof header);
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto byte_at = [](const std::string& s, size_t i) {
    return i < s.size() ? std::to_string(static_cast<unsigned char>(s[i])) : std::string("end");
  };
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(at) + ": " + byte_at(got, at) + " instead of " +
         byte_at(want, at);
}

void use_alsa_config(const std::string& path) {
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  // Frees the global configuration cache, so the next stream opened rereads the configuration from
  // the new path.
  snd_config_update_free_global();
}

namespace {

struct AlsaCacheRelease : ::testing::Environment {
  void TearDown() override {
    keytone_exit();
    snd_config_update_free_global();
  }
};

}  // namespace

const ::testing::Environment* release_alsa_after_tests() {
  // The function-local static registers the environment only on the first call, however often this
  // is called; gtest takes ownership of the object.
  static const ::testing::Environment* env = ::testing::AddGlobalTestEnvironment(new AlsaCacheRelease);
  return env;
}

}  // namespace zr::test
