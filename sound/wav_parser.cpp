#include "sound/wav_parser.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A broken precondition is a programming error: it ends the process with the
// C library's assertion report, in every build (NDEBUG or not).
[[noreturn]] void assert_failed(const char* cond, const char* file, unsigned line, const char* func) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               file, line, func, cond);
  std::abort();
}

#define WAV_REQUIRE(cond) ((cond) ? static_cast<void>(0) : assert_failed(#cond, __FILE__, __LINE__, __func__))

// One piece of the header moved whole; `*n` keeps what the call returned.
bool read_piece(int fd, void* piece, size_t size, ssize_t* n) {
  *n = ::read(fd, piece, size);
  return *n == static_cast<ssize_t>(size);
}

bool write_piece(int fd, const void* piece, size_t size, ssize_t* n) {
  *n = ::write(fd, piece, size);
  return *n == static_cast<ssize_t>(size);
}

// A header read or write that stopped short. Only a call that failed has a
// reason to give; a file that simply ends has none.
sound_result transfer_failed(sound_result r, ssize_t n) {
  if (n < 0) {
    std::fprintf(stderr, "%s: %s\n", sound_result_text(r), std::strerror(errno));
  } else {
    std::fprintf(stderr, "%s\n", sound_result_text(r));
  }
  return r;
}

// The four characters of a magic word in file order.
struct magic_chars {
  explicit magic_chars(uint32_t m)
      : c{static_cast<char>(m & 0xFF), static_cast<char>((m >> 8) & 0xFF),
          static_cast<char>((m >> 16) & 0xFF), static_cast<char>((m >> 24) & 0xFF)} {}
  char c[4];
};

void print_magic(const char* label, uint32_t m) {
  magic_chars mc(m);
  std::printf("%s[%c%c%c%c]\n", label, mc.c[0], mc.c[1], mc.c[2], mc.c[3]);
}

}  // namespace

sound_result WAV_P_CheckValid(const wav_container* container) {
  const bool ok = container->header.magic == WAV_RIFF && container->header.type == WAV_WAVE &&
                  container->fmt.magic == WAV_FMT && container->fmt.size == 16 &&
                  (container->fmt.channels == 1 || container->fmt.channels == 2) &&
                  container->chunk.type == WAV_DATA;
  if (!ok) {
    std::fprintf(stderr, "%s\n", sound_result_text(SOUND_NOT_PLAIN_WAV));
    return SOUND_NOT_PLAIN_WAV;
  }
  return SOUND_OK;
}

sound_result WAV_ReadHeader(int fd, wav_container* container) {
  WAV_REQUIRE((fd >=0) && container);
  ssize_t n = 0;
  if (!read_piece(fd, &container->header, sizeof container->header, &n) ||
      !read_piece(fd, &container->fmt, sizeof container->fmt, &n) ||
      !read_piece(fd, &container->chunk, sizeof container->chunk, &n)) {
    return transfer_failed(SOUND_HEADER_READ, n);
  }
  return WAV_P_CheckValid(container);
}

sound_result WAV_WriteHeader(int fd, const wav_container* container) {
  WAV_REQUIRE((fd >=0) && container);
  if (const sound_result r = WAV_P_CheckValid(container); r != SOUND_OK) return r;
  ssize_t n = 0;
  if (!write_piece(fd, &container->header, sizeof container->header, &n) ||
      !write_piece(fd, &container->fmt, sizeof container->fmt, &n) ||
      !write_piece(fd, &container->chunk, sizeof container->chunk, &n)) {
    return transfer_failed(SOUND_HEADER_WRITE, n);
  }
  return SOUND_OK;
}

const char* WAV_P_FmtString(uint16_t fmt) {
  switch (fmt) {
    case 1: return "PCM";
    case 3: return "IEEE FLOAT";
    case 0x0092: return "DOLBY AC3 SPDIF";
    case 0xFFFE: return "EXTENSIBLE";
    default: return "NON Support Fmt";
  }
}

void WAV_P_PrintHeader(const wav_container* container) {
  static constexpr char rule[] = "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++";
  static_assert(sizeof rule == 64);
  const wav_header& h = container->header;
  const wav_fmt& f = container->fmt;
  const wav_chunk& c = container->chunk;
  // The 32-bit fields are unsigned: printed as such, a length past 2 GiB stays positive.
  std::printf("%s\n\n", rule);
  print_magic("File Magic:         ", h.magic);
  std::printf("File Length:        [%u]\n", h.length);
  print_magic("File Type:          ", h.type);
  std::printf("\n");
  print_magic("Fmt Magic:          ", f.magic);
  std::printf("Fmt Size:           [%u]\n", f.size);
  std::printf("Fmt Format:         [%s]\n", WAV_P_FmtString(f.format));
  std::printf("Fmt Channels:       [%d]\n", f.channels);
  std::printf("Fmt Sample_rate:    [%u](HZ)\n", f.sample_rate);
  std::printf("Fmt Bytes_p_second: [%u]\n", f.bytes_p_second);
  std::printf("Fmt Blocks_align:   [%d]\n", f.blocks_align);
  std::printf("Fmt Sample_length:  [%d]\n", f.sample_length);
  std::printf("\n");
  print_magic("Chunk Type:         ", c.type);
  std::printf("Chunk Length:       [%u]\n", c.length);
  std::printf("\n%s\n", rule);
}
