// A tone file of any bytes: the WAV header, then the tone loaded onto the
// host's file device and played.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "sound/keytone.h"
#include "sound/wav_parser.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ALSA_CONFIG_PATH", ZR_HOST_ALSA_CONF, 1);
  setenv("ZIRUREZ_ALSA_FILE", "/dev/null", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zr::fuzz::write_input("tone.wav", data, size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    wav_container wav;
    WAV_ReadHeader(fd, &wav);
    ::close(fd);
  }
  if (keytone_init(path.c_str()) == 0) keytone_play();
  keytone_exit();
  return 0;
}
