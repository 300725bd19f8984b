// The tone files, through the product's own WAV parser: read for the
// comparison with a capture, and padded with silence for the VM.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "host/runs/vm/vm_tone.h"

namespace zr::vm {

bool read_tone(const std::string& path, tone_file& out) {
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || WAV_ReadHeader(fd.get(), &out.wav) != 0 || ::fstat(fd.get(), &st) != 0) return false;
  // No more than the file holds: a header's length is not to be trusted with memory.
  const off_t after_header = std::max<off_t>(st.st_size - static_cast<off_t>(sizeof out.wav), 0);
  out.data.assign(static_cast<size_t>(std::min<uint64_t>(out.wav.chunk.length, uint64_t(after_header))), '\0');
  size_t got = 0;
  while (got < out.data.size()) {
    const ssize_t n = ::read(fd.get(), out.data.data() + got, out.data.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.data.resize(got);
  return true;
}

// The loopback may cut the end of a stream that stops at an underrun; the
// silence after the data keeps the tone's own bytes whole.
int pad_wav(const std::string& path, double seconds) {
  tone_file t;
  if (!read_tone(path, t)) return 1;
  const uint32_t extra = static_cast<uint32_t>(t.wav.fmt.bytes_p_second * seconds) & ~3u;
  // A file that ends early gets its missing data as zeros, as the header counts it.
  t.data.resize(t.wav.chunk.length);
  t.data.append(extra, '\0');
  t.wav.chunk.length += extra;
  t.wav.header.length = static_cast<uint32_t>(sizeof t.wav - 8 + t.data.size());
  const unique_fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.valid() || WAV_WriteHeader(fd.get(), &t.wav) != 0) return 1;
  return ::write(fd.get(), t.data.data(), t.data.size()) == static_cast<ssize_t>(t.data.size()) ? 0 : 1;
}

}  // namespace zr::vm
