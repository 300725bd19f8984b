#include "sound/wav_parser.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

bool read_piece(int fd, void* piece, size_t size) {
  return ::read(fd, piece, size) == static_cast<ssize_t>(size);
}

bool write_piece(int fd, const void* piece, size_t size) {
  return ::write(fd, piece, size) == static_cast<ssize_t>(size);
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

int WAV_P_CheckValid(const wav_container* container) {
  const bool ok = container->header.magic == WAV_RIFF && container->header.type == WAV_WAVE &&
                  container->fmt.magic == WAV_FMT && container->fmt.size == 16 &&
                  (container->fmt.channels == 1 || container->fmt.channels == 2) &&
                  container->chunk.type == WAV_DATA;
  if (!ok) {
    std::fprintf(stderr, "non standard wav file.\n");
    return -1;
  }
  return 0;
}

int WAV_ReadHeader(int fd, wav_container* container) {
  WAV_REQUIRE((fd >=0) && container);
  if (!read_piece(fd, &container->header, sizeof container->header) ||
      !read_piece(fd, &container->fmt, sizeof container->fmt) ||
      !read_piece(fd, &container->chunk, sizeof container->chunk)) {
    std::fprintf(stderr, "Error WAV_ReadHeader\n");
    return -1;
  }
  return WAV_P_CheckValid(container) < 0 ? -1 : 0;
}

int WAV_WriteHeader(int fd, const wav_container* container) {
  WAV_REQUIRE((fd >=0) && container);
  if (WAV_P_CheckValid(container) < 0) return -1;
  if (!write_piece(fd, &container->header, sizeof container->header) ||
      !write_piece(fd, &container->fmt, sizeof container->fmt) ||
      !write_piece(fd, &container->chunk, sizeof container->chunk)) {
    std::fprintf(stderr, "Error WAV_WriteHeader\n");
    return -1;
  }
  return 0;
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
