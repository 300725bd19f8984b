// Tone headers that would size buffers of gigabytes: refused with a message,
// nothing left open, and what a load takes at its peak within the budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/load_budget.h"
#include "sound/keytone.h"
#include "tests/sound/tone_files.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::bytes;
using zr::test::CaptureStderr;
using zr::test::make_header;

const auto* const alsa_env = zr::test::release_alsa_after_tests();

// Well below any budget: what refusing a tone may cost.
constexpr std::int64_t kRefusalBytes = 4 << 20;

class ToneBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    zr::test::use_alsa_config(ZR_HOST_ALSA_CONF);
    setenv("ZIRUREZ_ALSA_FILE", dir.at("played.raw").c_str(), 1);
  }
  void TearDown() override {
    keytone_exit();
    unsetenv("ZIRUREZ_ALSA_FILE");
  }

  std::string tone(const std::string& name, const wav_container& h, const bytes& data) {
    const std::string path = dir.at(name);
    EXPECT_TRUE(zr::test::write_tone(path, h, data));
    return path;
  }

  static zr::test::peak_result init_in_child(const std::string& path) {
    CaptureStderr quiet;
    return zr::test::load_peak("tone", path);
  }

  static void expect_nothing_loaded() {
    EXPECT_EQ(playback.handle, nullptr);
    EXPECT_EQ(playback.data_buf, nullptr);
    EXPECT_EQ(playback.chunk_bytes, 0u);
  }

  zr::test::TempDir dir;
};

TEST_F(ToneBudget, RatesNoToneCanHaveAreRefusedBeforeTheDeviceSizesAnything) {
  struct rate_case {
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
  };
  // The first is 45 bytes: a 16-byte PCM fmt, mono, 8-bit, one data byte.
  const rate_case cases[] = {
      {1, 8, 0xFFFFFFFFu}, {2, 16, 0xFFFFFFFFu}, {1, 8, 0x7FFFFFFFu}, {1, 16, 384001}, {1, 8, 0}};
  const int fds = zr::test::open_fd_count();
  for (const rate_case& c : cases) {
    SCOPED_TRACE(c.rate);
    const uint32_t frame = c.channels * c.bits / 8u;
    const std::string path = tone("rate.wav", make_header(c.channels, c.rate, c.bits, frame),
                                  bytes(frame, 0x40));
    if (c.channels == 1 && c.bits == 8) {
      EXPECT_EQ(zr::test::read_file(path).size(), 45u);
    }
    {
      CaptureStderr err;
      EXPECT_EQ(keytone_init(path.c_str()), SOUND_BAD_PARAMS);
      EXPECT_EQ(err.text(), "Error WAV sample rate [" + std::to_string(c.rate) +
                                " Hz]: no tone has it\nError set_snd_pcm_params\n");
    }
    expect_nothing_loaded();
    EXPECT_EQ(zr::test::open_fd_count(), fds);

    const zr::test::peak_result r = init_in_child(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.added_bytes, kRefusalBytes);
  }
}

TEST_F(ToneBudget, TheFastestRateAllowedPlaysWithinTheBudget) {
  const std::string path =
      tone("fast.wav", make_header(2, 384000, 16, 38400), zr::test::tone_data(38400));
  {
    CaptureStderr quiet;
    ASSERT_EQ(keytone_init(path.c_str()), 0);
  }
  // Half a second of 384 kHz stereo is 1.5 MB; the device's buffer stays under 1 MiB.
  EXPECT_LE(playback.buffer_size * 4, std::size_t{1} << 20);
  EXPECT_LT(playback.chunk_size, playback.buffer_size);
  keytone_play();
  keytone_exit();  // the device writes its file out as the stream closes
  const bytes data = zr::test::tone_data(38400);
  EXPECT_SAME_BYTES(zr::test::read_file(dir.at("played.raw")).substr(0, data.size()),
                    std::string(data.begin(), data.end()));

  const zr::test::peak_result r = init_in_child(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(r.added_bytes,
            static_cast<std::int64_t>(zr::kLoadBudgetBytes * zr::test::instrumented_memory_factor()));
}

TEST_F(ToneBudget, DataMoreThanAToneMayHoldIsRefusedUnread) {
  // A file that really is that long (sparse, so the disk is spared): the
  // length check against the file passes, the budget does not.
  const uint32_t length = static_cast<uint32_t>(zr::kLoadBudgetBytes);
  const std::string path = tone("long.wav", make_header(1, 8000, 8, length), bytes(16, 0x40));
  ASSERT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(length)), 0);
  const int fds = zr::test::open_fd_count();
  {
    CaptureStderr err;
    EXPECT_EQ(keytone_init(path.c_str()), SOUND_BAD_PARAMS);
    EXPECT_EQ(err.text(), "Error WAV data: " + std::to_string(length) +
                              " bytes, more than a key tone may hold\nError set_snd_pcm_params\n");
  }
  expect_nothing_loaded();
  EXPECT_EQ(zr::test::open_fd_count(), fds);
  const zr::test::peak_result r = init_in_child(path);
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(r.added_bytes, kRefusalBytes);
}

}  // namespace
