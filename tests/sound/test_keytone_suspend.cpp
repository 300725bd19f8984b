// Key tones on a device that gets suspended mid-tone (host/doubles/alsa/pcm_zr_suspend).
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>

#include "sound/keytone.h"
#include "tests/sound/tone_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::bytes;
using zr::test::CaptureStderr;
using zr::test::make_header;
using zr::test::TempDir;

// Registers the global environment during static initialization, so the tone is unloaded and
// alsa-lib's configuration cache freed once every test in this program has ended; the pointer
// itself is never read.
const auto* const alsa_env = zr::test::release_alsa_after_tests();

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The next search starts one byte past each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SuspendedDevice : public ::testing::Test {
 protected:
  // RecoveredStreamGetsTheWholeTone also calls keytone_exit inside its loop, so after that test it
  // runs a second time here.
  void TearDown() override { keytone_exit(); }

  void use_device(const std::string& options) {
    const std::string conf = dir.at("asound.conf");
    // Defines a PCM type loaded from ZR_SUSPEND_MODULE, makes it the default device and sends its
    // output to played.raw; `options` is pasted verbatim as further lines of the pcm.default
    // block.
    ASSERT_TRUE(zr::test::write_file(
        conf, "pcm_type.zr_suspend { lib \"" ZR_SUSPEND_MODULE "\" }\n"
              "pcm.default {\n  type zr_suspend\n  file \"" + played_path() + "\"\n  " + options +
                  "\n}\n"));
    // Without dropping the cached configuration, the next stream would still be opened from the
    // previous file.
    zr::test::use_alsa_config(conf);
  }
  // A tone of 2.5 periods (1000 frames each at 8000 Hz), loaded.
  bytes load_tone() {
    // At 8 bits mono one byte is one frame, so 2500 bytes are 2500 frames.
    const bytes data = zr::test::tone_data(2500);
    EXPECT_TRUE(zr::test::write_tone(dir.at("t.wav"), make_header(1, 8000, 8, 2500), data));
    EXPECT_EQ(keytone_init(dir.at("t.wav").c_str()), 0);
    // The 3000-byte expectation below depends on this period: 2500 frames fill two periods and
    // half of a third.
    EXPECT_EQ(playback.chunk_size, 1000u);
    return data;
  }
  std::string played_path() const { return dir.at("played.raw"); }
  std::string played() const { return zr::test::read_file(played_path()); }
  static std::string with_silence(const bytes& data, size_t total) {
    std::string out(data.begin(), data.end());
    // Pads with 0x80, the silence byte of 8-bit unsigned PCM; for example, 2500 tone bytes plus
    // 500 silence bytes give 3000, three whole periods.
    out.resize(total, '\x80');
    return out;
  }

  TempDir dir;
};

// Resumed in place, or (when resuming fails) prepared again: either way the
// whole tone reaches the device after one suspend.
TEST_F(SuspendedDevice, RecoveredStreamGetsTheWholeTone) {
  for (const char* device : {"suspend_at 2", "suspend_at 1\n  resume false"}) {
    SCOPED_TRACE(device);
    use_device(device);
    const bytes data = load_tone();
    CaptureStderr err;
    keytone_play();
    // Exactly one suspend message: the recovery completes without the device reporting a second
    // suspend.
    EXPECT_EQ(count_of(err.text(), "<<<<<<<<<<<<<<< Need suspend >>>>>>>>>>>>>>>\n"), 1u);
    EXPECT_EQ(count_of(err.text(), "Error"), 0u) << err.text();
    keytone_exit();
    // Read only after keytone_exit, because the device writes its file out as the stream closes.
    EXPECT_SAME_BYTES(played(), with_silence(data, 3000));
  }
}

TEST_F(SuspendedDevice, StreamThatStaysSuspendedEndsThePlay) {
  use_device("stuck true");
  load_tone();
  {
    CaptureStderr err;
    keytone_play();  // returns: the write loop gives up after a few recoveries
    // Only bounded: the test fixes no exact number of retries, just at least one and no more than
    // ten.
    const size_t tries = count_of(err.text(), "<<<<<<<<<<<<<<< Need suspend >>>>>>>>>>>>>>>\n");
    EXPECT_GE(tries, 1u);
    EXPECT_LE(tries, 10u);
    EXPECT_NE(err.text().find(std::string("Error snd_pcm_writei: [") + snd_strerror(-ESTRPIPE) + "]"),
              std::string::npos)
        << err.text();
  }
  // A stream that never leaves suspension writes nothing to the file.
  EXPECT_SAME_BYTES(played(), "");
  // Unloading after a failed play still returns 0.
  EXPECT_EQ(keytone_exit(), 0);
}

TEST_F(SuspendedDevice, RateTheDeviceLacksIsOnlyAWarning) {
  use_device("suspend_at 0");
  ASSERT_TRUE(zr::test::write_tone(dir.at("low.wav"), make_header(1, 2000, 8, 1000), bytes(1000, 9)));
  CaptureStderr err;
  EXPECT_EQ(keytone_init(dir.at("low.wav").c_str()), 0);
  // The unsupported 2000 Hz rate is replaced by 4000 Hz; init still returns 0 and prints only this
  // warning.
  EXPECT_EQ(err.text(),
            "The rate 2000 Hz is not supported by your hardware.\n ==> Using 4000 Hz instead./n");
}

}  // namespace
