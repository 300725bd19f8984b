/*
 * Tests the WAV header reader and writer on files built byte by byte. A plain 44-byte PCM header
 * reads back field for field and leaves the descriptor at the first data byte. Other layouts and
 * short files are refused with fixed messages, and failed writes report their errno text.
 * read_header_of runs WAV_ReadHeader on an opened file with stderr captured, and records the
 * result code, the parsed header and the file offset; read_header_bytes writes the bytes to a file
 * first. splice and put32 edit a plain header into layouts the reader refuses, and the last tests
 * pin the tag names and the printed table.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "sound/sound_result.h"
#include "sound/wav_parser.h"
#include "tests/sound/tone_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::bytes;
using zr::test::CaptureStderr;
using zr::test::CaptureStdout;
using zr::test::make_header;
using zr::test::TempDir;

// One reader call: its result code, the parsed header, where the file offset stood afterwards and
// what went to stderr.
struct read_result {
  int rc;
  wav_container wav;
  off_t position;
  std::string err;
};

read_result read_header_of(const std::string& path) {
  // Value-initialized, so any header field the reader leaves unset compares as zero.
  read_result out{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  CaptureStderr err;
  out.rc = WAV_ReadHeader(fd, &out.wav);
  out.err = err.text();
  // The offset shows how much the reader consumed: 44 for a plain header.
  out.position = ::lseek(fd, 0, SEEK_CUR);
  ::close(fd);
  return out;
}

read_result read_header_bytes(const TempDir& dir, const bytes& file) {
  // Every call writes to the same t.wav, so each case in a loop replaces the last one's file.
  const std::string path = dir.at("t.wav");
  EXPECT_TRUE(zr::test::write_file(path, file));
  return read_header_of(path);
}

// `b` with `extra` put in before offset `at`.
bytes splice(const bytes& b, size_t at, const bytes& extra) {
  // For example, splicing 12 bytes into a 44-byte header at 36 gives 56 bytes: bytes 0..35
  // unchanged, then the 12 new bytes, then old bytes 36..43 at 48..55. `at` must not exceed
  // b.size().
  bytes out(b.size() + extra.size());
  std::memcpy(out.data(), b.data(), at);
  // data() of an empty vector may be null, and memcpy needs a valid pointer even for zero bytes,
  // so the empty case skips the copy.
  if (!extra.empty()) std::memcpy(out.data() + at, extra.data(), extra.size());
  std::memcpy(out.data() + at + extra.size(), b.data() + at, b.size() - at);
  return out;
}

// Copies in host byte order, which is the file's little-endian order only on little-endian hosts.
void put32(bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The messages print these texts: two results sharing one would read alike in the log.
TEST(SoundResult, EveryResultHasATextOfItsOwn) {
  std::set<std::string> texts;
  // Walks every value from SOUND_OK down to SOUND_BAD_PARAMS. The value one below that is not a
  // result, and its text must differ from every real result's text, so an unknown code never
  // prints as a known one.
  for (int v = SOUND_OK; v >= SOUND_BAD_PARAMS; --v) {
    const std::string text = sound_result_text(static_cast<sound_result>(v));
    EXPECT_FALSE(text.empty()) << v;
    EXPECT_NE(text, sound_result_text(static_cast<sound_result>(SOUND_BAD_PARAMS - 1))) << v;
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
}

TEST(WavReadHeader, PlainPcmFileReadsBackAndStandsAtFirstDataByte) {
  TempDir dir;
  const wav_container h = make_header(1, 44100, 16, 400);
  ASSERT_TRUE(zr::test::write_tone(dir.at("a.wav"), h, zr::test::tone_data(400)));
  // 44 header bytes plus 400 data bytes.
  EXPECT_EQ(zr::test::read_file(dir.at("a.wav")).size(), 444u);

  const read_result r = read_header_of(dir.at("a.wav"));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.position, 44);
  EXPECT_EQ(r.wav.fmt.size, 16u);
  EXPECT_EQ(r.wav.fmt.channels, 1);
  EXPECT_EQ(r.wav.fmt.sample_length, 16);
  EXPECT_EQ(r.wav.fmt.sample_rate, 44100u);
  EXPECT_EQ(r.wav.chunk.length, 400u);
  // A bytewise comparison of the whole record also covers fields not checked one by one, such as
  // the RIFF length, byte rate and block align.
  EXPECT_EQ(std::memcmp(&r.wav, &h, sizeof h), 0);
  // The magic words lie in the file as their characters.
  EXPECT_EQ(zr::test::read_file(dir.at("a.wav")).substr(0, 16), std::string("RIFF\xB4\x01\0\0WAVEfmt ", 16));
}

TEST(WavReadHeader, AcceptsStereoAndFloatTags) {
  TempDir dir;
  EXPECT_EQ(read_header_bytes(dir, zr::test::header_bytes(make_header(2, 48000, 16, 0))).rc, 0);
  // Tag 3 is refused later, by the sample format mapping, not here.
  const read_result f = read_header_bytes(dir, zr::test::header_bytes(make_header(1, 8000, 32, 0, 3)));
  EXPECT_EQ(f.rc, 0);
  EXPECT_EQ(f.wav.fmt.format, 3);
}

TEST(WavReadHeader, RejectsLayoutsOtherThanThePlainOne) {
  TempDir dir;
  const bytes plain = zr::test::header_bytes(make_header(1, 8000, 8, 4));

  // A LIST chunk between "fmt " and "data".
  bytes list = splice(plain, 36, {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});

  // Extended format chunks: 18 bytes, and 40 bytes with the "EXTENSIBLE" tag, PCM inside.
  bytes fmt18 = splice(plain, 36, bytes(2, 0));
  // Offset 16 holds the fmt size. It is raised from 16 to 18 to cover the two zero bytes spliced
  // in at 36, where the 16-byte fmt body ends; fmt40 does the same with 24 bytes and size 40.
  put32(fmt18, 16, 18);
  bytes fmt40 = splice(plain, 36, bytes(24, 0));
  put32(fmt40, 16, 40);
  // Offset 20 is the format tag; these two bytes make 0xFFFE little-endian, the tag
  // WAV_P_FmtString names EXTENSIBLE.
  fmt40[20] = 0xFE;
  fmt40[21] = 0xFF;

  // Six channels in an otherwise plain header are refused as well.
  bytes six = zr::test::header_bytes(make_header(6, 8000, 16, 0));
  bytes no_riff = plain;
  // Each copy alters one letter of one magic word: "RIFF" at offset 0, "WAVE" at 8, "data" at 36.
  no_riff[0] = 'r';
  bytes no_wave = plain;
  no_wave[8] = 'w';
  bytes no_data = plain;
  no_data[36] = 'D';

  for (const bytes* file : {&list, &fmt18, &fmt40, &six, &no_riff, &no_wave, &no_data}) {
    const read_result r = read_header_bytes(dir, *file);
    EXPECT_EQ(r.rc, SOUND_NOT_PLAIN_WAV);
    EXPECT_EQ(r.err, "non standard wav file.\n");
  }
}

TEST(WavReadHeader, FileShorterThanTheHeaderIsAReadError) {
  TempDir dir;
  const bytes plain = zr::test::header_bytes(make_header(1, 8000, 8, 0));
  // Each length cuts the header somewhere short of 44 bytes. The file simply ends, so there is no
  // errno and the message is bare.
  for (size_t n : {0, 5, 12, 30, 36, 43}) {
    const read_result r = read_header_bytes(dir, bytes(plain.begin(), plain.begin() + n));
    EXPECT_EQ(r.rc, SOUND_HEADER_READ) << n;
    EXPECT_EQ(r.err, "Error WAV_ReadHeader\n") << n;
  }
  // A read that fails, unlike a file that ends, has a reason to give.
  const read_result folder = read_header_of(dir.path());
  EXPECT_EQ(folder.rc, SOUND_HEADER_READ);
  EXPECT_EQ(folder.err, std::string("Error WAV_ReadHeader: ") + std::strerror(EISDIR) + "\n");
}

TEST(WavWriteHeader, RefusesInvalidRecordsAndReportsFailedWrites) {
  TempDir dir;
  // Three channels are refused before anything is written, which is why the file is still empty
  // afterwards.
  wav_container bad = make_header(3, 8000, 8, 0);
  const int fd = ::open(dir.at("w.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  {
    CaptureStderr err;
    EXPECT_EQ(WAV_WriteHeader(fd, &bad), SOUND_NOT_PLAIN_WAV);
    EXPECT_EQ(err.text(), "non standard wav file.\n");
  }
  ::close(fd);
  EXPECT_EQ(zr::test::read_file(dir.at("w.wav")), "");

  // Every write to /dev/full fails with ENOSPC, which gives a failed write with a known errno.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const wav_container good = make_header(1, 8000, 8, 0);
  CaptureStderr err;
  EXPECT_EQ(WAV_WriteHeader(full, &good), SOUND_HEADER_WRITE);
  EXPECT_EQ(err.text(), std::string("Error WAV_WriteHeader: ") + std::strerror(ENOSPC) + "\n");
  ::close(full);
}

TEST(WavHeaderDeathTest, BrokenPreconditionIsAnAssertionFailure) {
  wav_container c = make_header(1, 8000, 8, 0);
  // These are regular expressions matched against the assertion message, hence the escaped
  // parentheses.
  const char* expected_read = "wav_parser.*WAV_ReadHeader.*Assertion `\\(fd >=0\\) && container' failed";
  const char* expected_write = "wav_parser.*WAV_WriteHeader.*Assertion `\\(fd >=0\\) && container' failed";
  EXPECT_DEATH(WAV_ReadHeader(-1, &c), expected_read);
  EXPECT_DEATH(WAV_ReadHeader(0, nullptr), expected_read);
  EXPECT_DEATH(WAV_WriteHeader(-2, &c), expected_write);
  EXPECT_DEATH(WAV_WriteHeader(1, nullptr), expected_write);
}

TEST(WavFmtString, NamesTheKnownTags) {
  EXPECT_STREQ(WAV_P_FmtString(1), "PCM");
  EXPECT_STREQ(WAV_P_FmtString(3), "IEEE FLOAT");
  EXPECT_STREQ(WAV_P_FmtString(0x92), "DOLBY AC3 SPDIF");
  EXPECT_STREQ(WAV_P_FmtString(0xFFFE), "EXTENSIBLE");
  // 0, 2 and 0xFFFF have no name of their own and get the fallback text.
  for (uint16_t other : {0, 2, 0xFFFF}) EXPECT_STREQ(WAV_P_FmtString(other), "NON Support Fmt");
}

TEST(WavPrintHeader, PrintsEveryFieldInItsColumn) {
  const wav_container h = make_header(2, 22050, 16, 1000);
  CaptureStdout out;
  WAV_P_PrintHeader(&h);
  const std::string rule(63, '+');
  // Derived values for 2 channels, 22050 Hz, 16 bits and 1000 data bytes: file length 1000 + 36 =
  // 1036, bytes per second 22050 × 2 × 2 = 88200, block align 2 × 16 / 8 = 4.
  const std::string expected = rule + "\n\n" +
                               "File Magic:         [RIFF]\n"
                               "File Length:        [1036]\n"
                               "File Type:          [WAVE]\n"
                               "\n"
                               "Fmt Magic:          [fmt ]\n"
                               "Fmt Size:           [16]\n"
                               "Fmt Format:         [PCM]\n"
                               "Fmt Channels:       [2]\n"
                               "Fmt Sample_rate:    [22050](HZ)\n"
                               "Fmt Bytes_p_second: [88200]\n"
                               "Fmt Blocks_align:   [4]\n"
                               "Fmt Sample_length:  [16]\n"
                               "\n"
                               "Chunk Type:         [data]\n"
                               "Chunk Length:       [1000]\n"
                               "\n" +
                               rule + "\n";
  EXPECT_EQ(out.text(), expected);
}

TEST(WavPrintHeader, LengthsPast2GiBStayPositive) {
  // Both lengths lie above INT32_MAX and must print unsigned: 0xFFFFFFF0 is 4294967280 and
  // 0x80000010 is 2147483664.
  wav_container h = make_header(1, 8000, 8, 0xFFFFFFF0u);
  h.header.length = 0x80000010u;
  CaptureStdout out;
  WAV_P_PrintHeader(&h);
  EXPECT_NE(out.text().find("Chunk Length:       [4294967280]\n"), std::string::npos);
  EXPECT_NE(out.text().find("File Length:        [2147483664]\n"), std::string::npos);
}

}  // namespace
