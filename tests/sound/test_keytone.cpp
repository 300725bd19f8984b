// Key tones played into the file device of host/doubles/alsa/asound.conf: what reached
// the device is compared byte for byte with what should have.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <string>

#include "sound/keytone.h"
#include "tests/sound/tone_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::bytes;
using zr::test::CaptureStderr;
using zr::test::make_header;
using zr::test::TempDir;

// Plays key tones through an ALSA setup whose file device writes to the path in ZIRUREZ_ALSA_FILE,
// then reads that file back and compares it byte for byte. Each test writes WAV files built from
// make_header and raw data into its own temporary folder. keytone_init loads one into the shared
// playback record, keytone_play sends it to the device, and keytone_exit releases it. The tests
// also check buffer rounding, error messages and result codes, and that open descriptors and heap
// use stay level across loads.
const auto* const alsa_env = zr::test::release_alsa_after_tests();

class KeyTone : public ::testing::Test {
 protected:
  void SetUp() override {
    zr::test::use_alsa_config(ZR_HOST_ALSA_CONF);
    // Both paths point into this test's own folder and are set before the test body runs, so any
    // keytone_init in the test sees them.
    setenv("ZIRUREZ_ALSA_FILE", played_path().c_str(), 1);
    setenv("ZIRUREZ_ALSA_INFILE", dir.at("recorded.raw").c_str(), 1);
  }
  void TearDown() override {
    // This runs even when an assertion ended the test early, so the shared playback record starts
    // empty in the next test.
    keytone_exit();
    unsetenv("ZIRUREZ_ALSA_FILE");
    unsetenv("ZIRUREZ_ALSA_INFILE");
  }

  // A failed write is recorded as a test failure, but the path is still returned so the test can
  // go on to its own checks.
  std::string tone(const std::string& name, const wav_container& h, const bytes& data) {
    const std::string path = dir.at(name);
    EXPECT_TRUE(zr::test::write_tone(path, h, data));
    return path;
  }
  std::string played_path() const { return dir.at("played.raw"); }
  std::string played() const { return zr::test::read_file(played_path()); }

  // This is the state after a failed load or after keytone_exit: no handle, log or buffer, and
  // zero sizes.
  static void expect_nothing_loaded() {
    EXPECT_EQ(playback.handle, nullptr);
    EXPECT_EQ(playback.log, nullptr);
    EXPECT_EQ(playback.data_buf, nullptr);
    EXPECT_EQ(playback.data_size, 0u);
    EXPECT_EQ(playback.chunk_bytes, 0u);
  }

  TempDir dir;
};

std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

// bits_per_frame is channels times bits. silence is the byte the last period is padded with: 0x80
// is the midpoint of unsigned 8-bit, and 0 is the midpoint of signed 16-bit.
struct period_case {
  const char* name;
  uint16_t channels;
  uint16_t bits;
  snd_pcm_format_t format;
  size_t bits_per_frame;
  unsigned char silence;
  size_t frames;  // of the tone; one period is 1000 frames at 8000 Hz
  // periods_played is the tone's frames rounded up to whole 1000-frame periods: 2500 frames give
  // 3, and 2000 give 2.
  size_t periods_played;
};

// This gives each parameter its name in test output instead of raw bytes.
void PrintTo(const period_case& c, std::ostream* os) { *os << c.name; }

class KeyTonePeriods : public KeyTone, public ::testing::WithParamInterface<period_case> {};

TEST_P(KeyTonePeriods, DeviceGetsTheDataThenSilenceToTheEndOfThePeriod) {
  const period_case& c = GetParam();
  // For S16Stereo, 32 bits a frame is 4 bytes, so a period is 4000 bytes and 2500 frames are 10000
  // bytes.
  const size_t frame_bytes = c.bits_per_frame / 8;
  const bytes data = zr::test::tone_data(c.frames * frame_bytes);
  const std::string path =
      tone("t.wav", make_header(c.channels, 8000, c.bits, static_cast<uint32_t>(data.size())), data);

  ASSERT_EQ(keytone_init(path.c_str()), 0);
  // A quarter of the half-second buffer at 8000 Hz is 1000 frames, as
  // BufferTimeIsCappedAtHalfASecondWithQuarterPeriods checks.
  ASSERT_EQ(playback.chunk_size, 1000u);
  EXPECT_EQ(playback.format, c.format);
  EXPECT_EQ(playback.bits_per_frame, c.bits_per_frame);
  EXPECT_EQ(playback.chunk_bytes, 1000 * frame_bytes);
  EXPECT_EQ(playback.data_size, data.size());
  // Whole periods, one spare when the data fills its last one exactly.
  EXPECT_GE(malloc_usable_size(playback.data_buf.get()), 3 * playback.chunk_bytes);

  // Each play writes the whole padded tone, so the device must hold the padded block twice.
  keytone_play();
  keytone_play();  // the open stream is used again
  keytone_exit();

  bytes once = data;
  // For U8Mono2_5, 2500 data bytes are padded with 0x80 up to 3000, which is three whole periods.
  once.resize(c.periods_played * 1000 * frame_bytes, c.silence);
  EXPECT_SAME_BYTES(played(), as_string(once) + as_string(once));
}

INSTANTIATE_TEST_SUITE_P(
    Tones, KeyTonePeriods,
    ::testing::Values(period_case{"U8Mono2_5", 1, 8, SND_PCM_FORMAT_U8, 8, 0x80, 2500, 3},
                      period_case{"U8Mono2", 1, 8, SND_PCM_FORMAT_U8, 8, 0x80, 2000, 2},
                      period_case{"S16Stereo2_5", 2, 16, SND_PCM_FORMAT_S16_LE, 32, 0x00, 2500, 3},
                      period_case{"S16Stereo2", 2, 16, SND_PCM_FORMAT_S16_LE, 32, 0x00, 2000, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(KeyToneBuffer, WholePeriodsWithoutWrappingOn32Bits) {
  // 2500 bytes with 1000-byte periods round up to 3000. 2000 bytes fill two periods exactly but
  // still get 3000, the spare period. 0 bytes get one period, and a zero period gives 0.
  EXPECT_EQ(SNDWAV_P_DataBufSize(2500, 1000), 3000u);
  EXPECT_EQ(SNDWAV_P_DataBufSize(2000, 1000), 3000u);
  EXPECT_EQ(SNDWAV_P_DataBufSize(0, 1000), 1000u);
  EXPECT_EQ(SNDWAV_P_DataBufSize(100, 0), 0u);
  // Rounded up, a length near 4 GiB does not fit a 32-bit size: refused, not wrapped to a small block.
  const uint64_t whole = (0xFFFFFFFFull / 4000 + 1) * 4000;
  // whole is the smallest multiple of 4000 above 0xFFFFFFFF. A 32-bit size_t cannot hold it, so
  // the expected result there is 0; a 64-bit size_t gets the exact value.
  EXPECT_EQ(SNDWAV_P_DataBufSize(0xFFFFFFFFu, 4000), sizeof(size_t) == 4 ? 0 : whole);
}

TEST_F(KeyTone, BufferTimeIsCappedAtHalfASecondWithQuarterPeriods) {
  // The file device allows buffers far longer than 2 s.
  for (uint32_t rate : {8000u, 16000u}) {
    ASSERT_EQ(keytone_init(tone("t.wav", make_header(1, rate, 16, 64), bytes(64, 1)).c_str()), 0);
    // 8000 Hz gives a 4000-frame buffer with 1000-frame periods, and 16000 Hz gives 8000 and 2000.
    EXPECT_EQ(playback.buffer_size, rate / 2) << rate;
    EXPECT_EQ(playback.chunk_size, rate / 8) << rate;
  }
}

TEST_F(KeyTone, FailedLoadsReportAndLeaveNothingOpen) {
  struct failing {
    std::string path;
    sound_result result;
    std::string messages;
  };
  const std::string missing = dir.at("missing.wav");
  const std::string junk = dir.at("junk.wav");
  ASSERT_TRUE(zr::test::write_file(junk, std::string(100, 'x')));
  const std::string s24 = tone("s24.wav", make_header(1, 8000, 24, 30), bytes(30, 1));
  const std::string flt = tone("float.wav", make_header(1, 8000, 32, 40, 3), bytes(40, 1));
  // The 24-bit tone is refused when the format is set. The float tone, format code 3, is refused
  // earlier, when it is mapped to a PCM format.
  const failing cases[] = {
      {missing, SOUND_CANNOT_OPEN, "Error open [" + missing + "]: No such file or directory\n"},
      {junk, SOUND_BAD_HEADER, "non standard wav file.\nError WAV_Parse [" + junk + "]\n"},
      {s24, SOUND_BAD_PARAMS, "Error snd_pcm_hw_params_set_format\nError set_snd_pcm_params\n"},
      {flt, SOUND_BAD_PARAMS, "Error get_snd_pcm_format\nError set_snd_pcm_params\n"},
  };

  // The count is taken once before the loop, so each failing load must close everything it opened.
  const int fds = zr::test::open_fd_count();
  for (const failing& f : cases) {
    {
      CaptureStderr err;
      EXPECT_EQ(keytone_init(f.path.c_str()), f.result) << f.path;
      EXPECT_EQ(err.text(), f.messages);
    }
    expect_nothing_loaded();
    EXPECT_EQ(zr::test::open_fd_count(), fds) << f.path;
    keytone_play();  // nothing loaded: returns without a device
  }
  {
    CaptureStderr err;
    EXPECT_EQ(keytone_init(nullptr), SOUND_CANNOT_OPEN);
    EXPECT_EQ(err.text(), "Error open []: No such file or directory\n");
  }
  // None of the failed loads or the plays without a tone created the device's output file.
  EXPECT_FALSE(zr::test::file_exists(played_path()));
}

TEST_F(KeyTone, DataShorterThanItsHeaderIsRefusedAtLoad) {
  const std::string cut = tone("cut.wav", make_header(1, 8000, 8, 1000), zr::test::tone_data(600));
  // This header declares 0xFFFFFF00 data bytes but only 16 follow. It must be refused as short
  // data, with no buffer of the declared size kept.
  const std::string huge = tone("huge.wav", make_header(2, 8000, 16, 0xFFFFFF00u), bytes(16, 1));
  const int fds = zr::test::open_fd_count();
  {
    CaptureStderr err;
    EXPECT_EQ(keytone_init(cut.c_str()), SOUND_SHORT_DATA);
    EXPECT_EQ(err.text(), "Error WAV data [" + cut + "]: 1000 bytes declared, 600 present\n");
  }
  {
    CaptureStderr err;
    EXPECT_EQ(keytone_init(huge.c_str()), SOUND_SHORT_DATA);
    EXPECT_EQ(err.text(), "Error WAV data [" + huge + "]: 4294967040 bytes declared, 16 present\n");
  }
  expect_nothing_loaded();
  EXPECT_EQ(zr::test::open_fd_count(), fds);
  EXPECT_FALSE(zr::test::file_exists(played_path()));

  // Extra bytes after the declared data are simply not played.
  bytes longer = zr::test::tone_data(1200);
  ASSERT_EQ(keytone_init(tone("long.wav", make_header(1, 8000, 8, 1000), longer).c_str()), 0);
  keytone_play();
  keytone_exit();
  longer.resize(1000);
  EXPECT_SAME_BYTES(played(), as_string(longer));
}

TEST_F(KeyTone, PlayAfterExitTouchesNoDevice) {
  ASSERT_EQ(keytone_init(tone("t.wav", make_header(1, 8000, 8, 1000), bytes(1000, 3)).c_str()), 0);
  EXPECT_EQ(keytone_exit(), 0);
  expect_nothing_loaded();
  ::unlink(played_path().c_str());
  keytone_play();
  EXPECT_EQ(keytone_exit(), 0);
  EXPECT_FALSE(zr::test::file_exists(played_path()));
}

TEST_F(KeyTone, LoadingOverALoadedToneReleasesTheOldOne) {
  const std::string a = tone("a.wav", make_header(1, 8000, 8, 1000), bytes(1000, 3));
  const std::string b = tone("b.wav", make_header(2, 8000, 16, 4000), bytes(4000, 5));
  ASSERT_EQ(keytone_init(a.c_str()), 0);
  const int fds = zr::test::open_fd_count();
  // The loop loads b and a in turn; i = 19 is odd, so a is the last one loaded. Only a's 1000
  // bytes of 3 may be played, and no descriptor may build up.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(keytone_init((i % 2 ? a : b).c_str()), 0);
  EXPECT_EQ(zr::test::open_fd_count(), fds);
  keytone_play();
  keytone_exit();
  EXPECT_SAME_BYTES(played(), std::string(1000, 3));
}

TEST_F(KeyTone, AHardWriteErrorEndsThatPlayAndTheNextStartsOver) {
  const bytes data = zr::test::tone_data(2000);
  ASSERT_EQ(keytone_init(tone("t.wav", make_header(1, 8000, 8, 2000), data).c_str()), 0);
  // Playing the whole tone afterwards leaves exactly the data in the file, so the failed play
  // wrote nothing and did not stop the next one.
  snd_pcm_drop(playback.handle.get());  // no longer prepared: writes fail
  {
    CaptureStderr err;
    keytone_play();
    EXPECT_EQ(err.text(), std::string("Error snd_pcm_writei: [") + snd_strerror(-EBADFD) + "]");
  }
  keytone_play();
  keytone_exit();
  EXPECT_SAME_BYTES(played(), as_string(data));
}

TEST_F(KeyTone, ReadPcmFillsOnePeriodAndNeverReportsAFailureAsFull) {
  const bytes recorded = zr::test::tone_data(5000);
  ASSERT_TRUE(zr::test::write_file(dir.at("recorded.raw"), recorded));
  pcm_container cap;
  snd_pcm_t* h = nullptr;
  ASSERT_EQ(snd_pcm_open(&h, "default", SND_PCM_STREAM_CAPTURE, 0), 0);
  cap.handle.reset(h);
  // Two channels of 16 bits are 4 bytes a frame, so a 1000-frame period is 4000 bytes.
  ASSERT_EQ(SNDWAV_SetParams(cap, make_header(2, 8000, 16, 4000)), 0);
  ASSERT_EQ(cap.chunk_bytes, 4000u);

  // The first read fills one period with the first 4000 bytes of recorded.raw.
  EXPECT_EQ(SNDWAV_ReadPcm(cap, cap.chunk_size), static_cast<ssize_t>(cap.chunk_size));
  EXPECT_EQ(std::string(cap.data_buf.get(), cap.data_buf.get() + 4000),
            as_string(bytes(recorded.begin(), recorded.begin() + 4000)));

  snd_pcm_drop(cap.handle.get());
  CaptureStderr err;
  // After the drop the read fails. It returns 0 rather than the period length, so a caller never
  // takes the buffer as filled.
  EXPECT_EQ(SNDWAV_ReadPcm(cap, cap.chunk_size), 0);
  EXPECT_EQ(err.text(), std::string("Error snd_pcm_readi: [") + snd_strerror(-EBADFD) + "]\n");
}

TEST_F(KeyTone, ThousandsOfKeyPressesLeakNothing) {
  unsetenv("ZIRUREZ_ALSA_FILE");  // played into /dev/null
  const std::string path = tone("t.wav", make_header(1, 8000, 16, 1600), zr::test::tone_data(1600));
  auto key_press = [&] {
    keytone_exit();
    ASSERT_EQ(keytone_init(path.c_str()), 0);
    keytone_play();
  };
  // The first press fills the library's configuration cache; the next few
  // hundred settle the allocator's per-thread caches, which count as in use.
  for (int i = 0; i < 300; ++i) key_press();
  const int fds = zr::test::open_fd_count();
  // uordblks is the heap bytes in use; the window allows 1024 bytes of drift either way.
  const size_t heap = mallinfo2().uordblks;
  for (int i = 0; i < 2000; ++i) key_press();
  EXPECT_EQ(zr::test::open_fd_count(), fds);
  // One block kept per press would show as tens of kilobytes here.
  EXPECT_LE(mallinfo2().uordblks, heap + 1024);
  // The lower bound flags a net release beyond 1 KiB as well, such as a block freed twice over the
  // run.
  EXPECT_GE(mallinfo2().uordblks + 1024, heap);
}

}  // namespace
