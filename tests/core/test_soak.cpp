// One launcher process through 10,000 key presses, each with its tone, then
// 100 games, each tearing the display down and bringing it up again. Watched
// from outside at every checkpoint: resident memory, descriptors, and what it
// holds of the DRM double (nodes, dumb buffers, frame buffers from the state
// file's header; mappings of the state file from /proc). After the first
// checkpoint (the warm-up) nothing of it may grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "drm_double.h"
#include "host/doubles/keys/key_script.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/process_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using zr::test::eventually;
using zr::test::frame_difference;
using zr::test::frame_words;

constexpr int kPresses = 10000;
constexpr int kPressBatch = 1000;
constexpr int kGames = 100;
constexpr int kGameBatch = 10;
// Resident growth allowed after the warm-up: an allocator settling in, not a
// leak (one tone record a key would be megabytes, one frame a game far more).
constexpr long kRssSlackKib = 2048;

struct sample {
  std::string when;
  long rss_kib = 0;
  int fds = 0;
  zr::drmdouble::HeldCounts held;
  int mappings = 0;
  std::vector<std::string> fd_targets;  // sorted
};

class Soak : public zr::test::LauncherProgramTest {
 protected:
  // Freed memory held back by AddressSanitizer would read as growth.
  std::optional<zr::test::EnvVar> asan;

  void SetUp() override {
    LauncherProgramTest::SetUp();
    if (IsSkipped()) return;
    zr::test::stage_console(root.path());
    // Each game's "sync &" would flush the host's disks a hundred times.
    ASSERT_TRUE(zr::test::write_file(root.at("/bin/sync"), "#!/bin/sh\n"));
    ASSERT_EQ(::chmod(root.at("/bin/sync").c_str(), 0755), 0);
    ASSERT_TRUE(keys.add_all());
    const char* old = std::getenv("ASAN_OPTIONS");
    asan.emplace("ASAN_OPTIONS", std::string(old ? old : "") + ":quarantine_size_mb=0");
  }

  zr::test::Program::Options options() const {
    zr::test::Program::Options o = LauncherProgramTest::options();
    const char* path = std::getenv("PATH");
    o.env.push_back("PATH=" + root.at("/bin") + ":" + (path ? path : "/usr/bin:/bin"));
    return o;
  }

  int unread(int slot) const {
    const zr::unique_fd fd(::open(keys.node_path(slot).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int n = -1;
    if (fd.valid() && ::ioctl(fd.get(), FIONREAD, &n) != 0) n = -1;
    return n;
  }

  bool all_read() const {
    for (int slot = 0; slot < zr::keys::kSlots; ++slot)
      if (unread(slot) != 0) return false;
    return true;
  }

  sample take(zr::test::Program& p, std::string when) const {
    sample s;
    s.when = std::move(when);
    s.rss_kib = zr::test::resident_kib(p.pid());
    for (const auto& [fd, target] : zr::test::open_files(p.pid())) s.fd_targets.push_back(target);
    std::sort(s.fd_targets.begin(), s.fd_targets.end());
    s.fds = int(s.fd_targets.size());
    s.held = zr::drmdouble::read_state_counts(p.state()).value_or(zr::drmdouble::HeldCounts{-1, -1, -1});
    s.mappings = zr::test::mappings_of(p.pid(), p.state());
    return s;
  }
};

void print(const sample& s) {
  std::printf("soak %-22s VmRSS %6ld KiB  fds %3d  nodes %d  handles %d  fbs %d  mappings %d\n",
              s.when.c_str(), s.rss_kib, s.fds, s.held.nodes, s.held.handles, s.held.fbs, s.mappings);
}

// Later samples against the one after the warm-up.
void expect_flat(const std::vector<sample>& curve, const char* what) {
  ASSERT_GE(curve.size(), 3u) << what;
  const sample& warm = curve[1];
  for (std::size_t i = 2; i < curve.size(); ++i) {
    const sample& s = curve[i];
    EXPECT_LE(s.rss_kib - warm.rss_kib, kRssSlackKib) << what << ": resident memory at " << s.when;
    EXPECT_EQ(s.fd_targets, warm.fd_targets) << what << ": descriptors at " << s.when;
    EXPECT_EQ(s.held, warm.held) << what << ": device objects at " << s.when;
    EXPECT_EQ(s.mappings, warm.mappings) << what << ": mappings at " << s.when;
  }
}

TEST_F(Soak, TenThousandKeysWithTonesAndAHundredGamesLeaveNothingBehind) {
  std::vector<frame_words> menu;
  {
    zr::test::frame_composer frames(root.path());
    for (int g = 0; g < 10; ++g) menu.push_back(frames.menu(g));
  }
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  auto shows = [&](int game) {
    return eventually(p, [&] {
      return frame_difference(zr::drmdouble::read_state_file(p.state()), menu[std::size_t(game)]).empty();
    }, 120s);
  };
  ASSERT_TRUE(shows(0)) << p.out() << p.err();
  const sample start = take(p, "start");

  // Keys on all six devices, written as fast as the pipes take them. The
  // column moves by RIGHT and LEFT and the row by UP whatever the order the
  // devices are read in, so the screen after each batch is known.
  std::mt19937 rng(15);
  const uint16_t codes[] = {KEY_RIGHT, KEY_LEFT, KEY_UP};
  int column = 0, row = 0;
  std::vector<sample> keys_curve{start};
  for (int done = 0; done < kPresses;) {
    for (int i = 0; i < kPressBatch; ++i, ++done) {
      const uint16_t code = codes[rng() % 3];
      ASSERT_TRUE(keys.tap(int(rng() % zr::keys::kSlots), code)) << "press " << done;
      column = code == KEY_RIGHT ? (column + 1) % 5 : code == KEY_LEFT ? (column + 4) % 5 : column;
      row = code == KEY_UP ? 1 - row : row;
    }
    // Every record read, and the last press drawn.
    ASSERT_TRUE(eventually(p, [&] { return all_read(); }, 120s)) << "after " << done << " presses";
    ASSERT_TRUE(shows(row * 5 + column)) << "after " << done << " presses";
    keys_curve.push_back(take(p, std::to_string(done) + " presses"));
  }

  // Games from the menu: a confirm opens the preview, the next one's release
  // starts the game; a step right between games goes through the scripts and
  // key modes of all five games of the row.
  std::vector<sample> games_curve{keys_curve.back()};
  for (int game = 1; game <= kGames; ++game) {
    const int shown = row * 5 + column;
    ASSERT_TRUE(keys.tap(0, BTN_WEST));
    ASSERT_TRUE(keys.tap(0, BTN_WEST));
    ASSERT_TRUE(eventually(p, [&] { return int(zr::test::games_log(root.path()).size()) == game; }, 120s))
        << "game " << game << "\n" << p.out() << p.err();
    ASSERT_TRUE(shows(shown)) << "the menu after game " << game;
    if (game % kGameBatch == 0) games_curve.push_back(take(p, std::to_string(game) + " games"));
    ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
    column = (column + 1) % 5;
    ASSERT_TRUE(shows(row * 5 + column));
  }
  ASSERT_TRUE(p.running());
  EXPECT_EQ(p.err(), "");

  for (const sample& s : keys_curve) print(s);
  for (std::size_t i = 1; i < games_curve.size(); ++i) print(games_curve[i]);
  EXPECT_EQ(start.held.nodes, 1);
  expect_flat(keys_curve, "keys");
  expect_flat(games_curve, "games");
  // Tones closed for the game are not open at a game's checkpoint; the
  // device is held as it was at start either way.
  EXPECT_EQ(games_curve.back().held, start.held);
  EXPECT_EQ(games_curve.back().mappings, start.mappings);
}

}  // namespace
