// A child that keeps saving is killed at random moments; whatever it leaves
// must load as a whole record that it saved, never a short or empty one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "storage/para_format.h"
#include "storage/parameter.h"
#include "tests/storage/parameter_env.h"

namespace {

using namespace zr;

constexpr std::int32_t kMark = 0x5a17c0de;

// Each round: total goes one up, then passed follows it. So every record the
// child ever saves has total == passed or total == passed + 1.
[[noreturn]] void save_forever(int ready_fd) {
  parameter_init();
  const char ready = 1;
  if (::write(ready_fd, &ready, 1) != 1) ::_exit(2);
  for (;;) {
    const std::int32_t next = get_passed_val() + 1;
    set_total_val(next);
    set_passed_val(next);
  }
}

// How long one save takes here: an emulator or the board is many times slower
// than a PC, and the kills must fall among the saves.
long save_time_us() {
  parameter_init();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) parameter_save();
  const auto spent = std::chrono::steady_clock::now() - start;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count() / 10);
}

TEST(ParameterCrash, KilledSaverAlwaysLeavesAWholeSavedRecord) {
  test::ParameterEnv env;
  test::write_file(env.file(), test::le_record(0, 0, kMark, 8121));
  const long save_us = save_time_us();
  std::mt19937 rng(20261208);
  // Counted from the end of the load: up to about two rounds of saves.
  std::uniform_int_distribution<long> delay_us(0, std::clamp(4 * save_us, 2000L, 50000L));

  std::int32_t last_total = 0;
  int progressed = 0;
  // At least 150 kills, and on until ten of them landed after a save went
  // through: on a loaded machine many kills come before the saver ran at all.
  for (int kill_no = 0; kill_no < 150 || (progressed < 10 && kill_no < 5000); ++kill_no) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) save_forever(ready[1]);
    ::close(ready[1]);
    char byte = 0;
    const bool loaded = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(loaded) << "the saver died before it loaded";
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string bytes = test::read_file(env.file());
    ASSERT_EQ(bytes.size(), kParaBytes) << "after kill " << kill_no;
    const para_data rec = para_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_EQ(rec.failed_val, kMark) << "after kill " << kill_no;
    ASSERT_EQ(rec.modelnum_val, 8121) << "after kill " << kill_no;
    ASSERT_TRUE(rec.total_val == rec.passed_val || rec.total_val == rec.passed_val + 1)
        << "after kill " << kill_no << ": total " << rec.total_val << ", passed " << rec.passed_val;
    ASSERT_GE(rec.total_val, last_total) << "after kill " << kill_no;
    if (rec.total_val > last_total) ++progressed;
    last_total = rec.total_val;
  }
  // The kills must have landed while saves were going on, not only before.
  EXPECT_GE(progressed, 10);
}

}  // namespace
