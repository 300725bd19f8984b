// Key devices and key scripts read back through the launcher's own input
// code, as records of the platform's size: presses and holds with their
// syncs, the autorepeat's count and stamps, several devices, devices that go
// and come, the script form with its key names and the tool that runs it.
#include "host/doubles/keys/key_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "input/input_devices.h"
#include "input/key_codes.h"
#include "tests/support/test_support.h"

namespace {

using zr::keys::key_devices;
using zr::keys::script_pace;
using zr::keys::script_state;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct record {
  int slot;
  uint32_t type, code;
  int32_t value;
  bool operator==(const record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const record& r) {
  return out << "{event" << r.slot << " type " << r.type << " code " << r.code << " value "
             << r.value << "}";
}

record key(int slot, uint32_t code, int32_t value) { return {slot, EV_KEY, code, value}; }
record sync(int slot) { return {slot, EV_SYN, SYN_REPORT, 0}; }

// Each key record followed by its sync.
std::vector<record> framed(const std::vector<record>& keys) {
  std::vector<record> out;
  for (const record& k : keys) {
    out.push_back(k);
    out.push_back(sync(k.slot));
  }
  return out;
}

std::vector<record> of_slot(const std::vector<record>& all, int slot) {
  std::vector<record> out;
  for (const record& r : all)
    if (r.slot == slot) out.push_back(r);
  return out;
}

bool is_fifo(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class KeyScript : public testing::Test {
 protected:
  void TearDown() override { keyboard_reinit(); }

  // What the launcher's loop reads until nothing comes for `quiet`, slot by
  // slot as it reads them. A slot that reaches its end is closed on the way.
  static std::vector<record> drain(timeval quiet = {0, 50000}) {
    std::vector<record> out;
    while (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &quiet) == 0) {
      for (int i = 0; i < kInputSlots; ++i) {
        if (kbdevent_id[i] != 1) continue;
        key_event ev{};
        if (event_reads(i, &ev) == 0) out.push_back({i, ev.type, ev.code, ev.value});
      }
    }
    return out;
  }
  // What the launcher reads until `done` holds for it, waiting up to 20 s for
  // each record: for a writer in another process.
  template <typename Done>
  static std::vector<record> read_until(Done done) {
    std::vector<record> out;
    timeval wait{20, 0};
    while (!done(out) && keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &wait) == 0) {
      for (int i = 0; i < kInputSlots; ++i) {
        if (kbdevent_id[i] != 1) continue;
        key_event ev{};
        if (event_reads(i, &ev) == 0) out.push_back({i, ev.type, ev.code, ev.value});
      }
    }
    return out;
  }

  std::string node(int slot) const { return root.at("/dev/input/event" + std::to_string(slot)); }

  zr::test::StagedRoot root;
};

TEST_F(KeyScript, KeysArriveAsWholeRecordsOfThePlatformsSizeEachWithItsSync) {
  // The kernel's record has two longs of time in front: 16 bytes on the board.
  EXPECT_EQ(sizeof(input_event), sizeof(long) == 8 ? 24u : 16u);
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(0));
  keyboard_init();
  ASSERT_GE(kbd_fd[0], 0);
  ASSERT_TRUE(devices.press(0, KEY_RIGHT));
  int queued = -1;
  ASSERT_EQ(ioctl(kbd_fd[0], FIONREAD, &queued), 0);
  EXPECT_EQ(queued, static_cast<int>(2 * sizeof(input_event)));
  ASSERT_TRUE(devices.release(0, KEY_RIGHT));
  ASSERT_TRUE(devices.tap(0, BTN_START));
  ASSERT_TRUE(devices.write_key(0, BTN_TL, 2));
  EXPECT_EQ(drain(), framed({key(0, KEY_RIGHT, 1), key(0, KEY_RIGHT, 0), key(0, BTN_START, 1),
                             key(0, BTN_START, 0), key(0, BTN_TL, 2)}));
  EXPECT_GE(kbd_fd[0], 0);  // no end of file while the device is there
}

// As evdev: a record reaches only the readers that hold the node when it is
// written; what nobody held, or an earlier reader left unread, is gone.
TEST_F(KeyScript, DeliveredAsTheKernelKeysWithNobodyListeningGoNowhere) {
  key_devices devices(root.path());
  devices.deliver_as_kernel(true);
  ASSERT_TRUE(devices.add(0));
  EXPECT_FALSE(devices.has_reader(0));
  ASSERT_TRUE(devices.tap(0, KEY_LEFT));  // succeeds, as a key pressed with nobody there

  int fd = open(node(0).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(devices.has_reader(0));
  input_event ev{};
  EXPECT_EQ(read(fd, &ev, sizeof ev), -1) << "the key pressed before the open must not arrive";
  ASSERT_TRUE(devices.press(0, KEY_RIGHT));
  ASSERT_EQ(read(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
  EXPECT_EQ(ev.code, KEY_RIGHT);
  // Closed with its sync record unread; the next key finds nobody and clears it.
  close(fd);
  ASSERT_TRUE(devices.press(0, KEY_UP));
  fd = open(node(0).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read(fd, &ev, sizeof ev), -1);
  close(fd);
}

TEST_F(KeyScript, AHoldRepeatsAtTheKernelsRate) {
  for (int ms : {-5, 0, 249, 250, 282, 283, 5200}) {
    const auto steps = zr::keys::hold_steps(ms);
    int repeats = 0;
    for (const auto& s : steps) repeats += s.value == 2;
    EXPECT_EQ(repeats, ms < 250 ? 0 : (ms - 250) / 33 + 1) << ms;
    ASSERT_EQ(steps.size(), repeats + 2u);
    EXPECT_EQ(steps.front().value, 1);
    EXPECT_EQ(steps.front().at_ms, 0);
    EXPECT_EQ(steps.back().value, 0);
    EXPECT_EQ(steps.back().at_ms, ms < 0 ? 0 : ms) << ms;
  }

  // Written at once, read by the launcher.
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(3));
  keyboard_init();
  ASSERT_TRUE(devices.hold_at_once(3, BTN_TL, 5200));
  std::vector<record> want{key(3, BTN_TL, 1)};
  for (int i = 0; i < (5200 - 250) / 33 + 1; ++i) want.push_back(key(3, BTN_TL, 2));
  want.push_back(key(3, BTN_TL, 0));
  EXPECT_EQ(drain(), framed(want));

  // Stamped as if the hold had been real: repeats 250 + 33·k ms after the
  // press, the release at the end, each sync with its record's stamp.
  ASSERT_TRUE(devices.add(4));
  const int raw = open(node(4).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  ASSERT_TRUE(devices.hold_at_once(4, KEY_DOWN, 1000));
  std::vector<input_event> recs(64);
  const ssize_t n = read(raw, recs.data(), recs.size() * sizeof(input_event));
  close(raw);
  ASSERT_GT(n, 0);
  recs.resize(n / sizeof(input_event));
  ASSERT_EQ(recs.size(), 2u * ((1000 - 250) / 33 + 3));
  auto usec = [](const input_event& e) {
    return static_cast<long long>(e.input_event_sec) * 1000000 + e.input_event_usec;
  };
  const long long start = usec(recs[0]);
  for (std::size_t i = 0; i < recs.size(); i += 2) {
    EXPECT_EQ(usec(recs[i + 1]), usec(recs[i])) << i;
    const std::size_t k = i / 2;
    const long long want_ms = k == 0 ? 0 : k == recs.size() / 2 - 1 ? 1000 : 250 + 33 * (k - 1);
    EXPECT_EQ(usec(recs[i]) - start, want_ms * 1000) << i;
  }
}

TEST_F(KeyScript, APacedHoldTakesItsTimeAndGivesTheSameRepeats) {
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(1));
  keyboard_init();
  const auto start = steady_clock::now();
  ASSERT_TRUE(devices.hold_paced(1, KEY_DOWN, 400));
  EXPECT_GE(steady_clock::now() - start, milliseconds(400));
  std::vector<record> want{key(1, KEY_DOWN, 1)};
  for (int i = 0; i < (400 - 250) / 33 + 1; ++i) want.push_back(key(1, KEY_DOWN, 2));
  want.push_back(key(1, KEY_DOWN, 0));
  EXPECT_EQ(drain(), framed(want));
  EXPECT_FALSE(devices.hold_paced(2, KEY_DOWN, 400));  // no such device: nothing to wait for
}

TEST_F(KeyScript, EachDeviceFeedsItsOwnSlot) {
  key_devices devices(root.path());
  for (int slot : {0, 2, 5}) ASSERT_TRUE(devices.add(slot));
  keyboard_init();
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbd_fd[i] >= 0, i == 0 || i == 2 || i == 5) << i;
  ASSERT_TRUE(devices.press(5, KEY_A));
  ASSERT_TRUE(devices.press(0, KEY_B));
  ASSERT_TRUE(devices.tap(2, KEY_UP));
  ASSERT_TRUE(devices.release(5, KEY_A));
  EXPECT_FALSE(devices.press(1, KEY_A));
  const std::vector<record> got = drain();
  EXPECT_EQ(of_slot(got, 0), framed({key(0, KEY_B, 1)}));
  EXPECT_EQ(of_slot(got, 2), framed({key(2, KEY_UP, 1), key(2, KEY_UP, 0)}));
  EXPECT_EQ(of_slot(got, 5), framed({key(5, KEY_A, 1), key(5, KEY_A, 0)}));
  EXPECT_EQ(got.size(), 10u);
}

TEST_F(KeyScript, ARemovedDeviceEndsItsSlotAndOneAddedBackOpensAfresh) {
  {
    key_devices devices(root.path());
    ASSERT_TRUE(devices.add(2));
    ASSERT_TRUE(devices.add(4));
    ASSERT_TRUE(is_fifo(node(2)));
    keyboard_init();
    ASSERT_GE(kbd_fd[2], 0);
    ASSERT_TRUE(devices.press(2, KEY_UP));
    ASSERT_TRUE(devices.remove(2));
    EXPECT_FALSE(zr::test::file_exists(node(2)));
    EXPECT_FALSE(devices.present(2));
    EXPECT_FALSE(devices.press(2, KEY_UP));
    EXPECT_FALSE(devices.remove(2));

    // What was written before the device went is still read; then its end.
    key_event ev{};
    ASSERT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &event_timeout), 0);
    ASSERT_EQ(event_reads(2, &ev), 0);
    EXPECT_EQ(ev.code, KEY_UP);
    ASSERT_EQ(event_reads(2, &ev), 0);
    EXPECT_EQ(ev.type, EV_SYN);
    ASSERT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &event_timeout), 0);
    EXPECT_EQ(kbdevent_id[2], 1);
    EXPECT_EQ(event_reads(2, &ev), -1);
    EXPECT_EQ(kbd_fd[2], -1);
    EXPECT_GE(kbd_fd[4], 0);

    // Back, as the hot-plug monitor has the launcher reopen every device;
    // nothing of the old device comes with it.
    ASSERT_TRUE(devices.add(2));
    ASSERT_TRUE(is_fifo(node(2)));
    request_input(input_request::reopen_all);
    ASSERT_TRUE(keyboard_apply_request());
    ASSERT_GE(kbd_fd[2], 0);
    ASSERT_TRUE(devices.press(2, KEY_DOWN));
    ASSERT_TRUE(devices.press(4, KEY_LEFT));
    const std::vector<record> got = drain();
    EXPECT_EQ(of_slot(got, 2), framed({key(2, KEY_DOWN, 1)}));
    EXPECT_EQ(of_slot(got, 4), framed({key(4, KEY_LEFT, 1)}));
  }
  // Every device goes with its owner, so no node is left that nobody writes to.
  EXPECT_FALSE(zr::test::file_exists(node(2)));
  EXPECT_FALSE(zr::test::file_exists(node(4)));
  EXPECT_EQ(drain(), std::vector<record>{});
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);
}

TEST_F(KeyScript, NodesAlreadyThereAreTakenOverOrRefused) {
  ASSERT_TRUE(zr::test::make_dirs(root.at("/dev/input")));
  ASSERT_EQ(mkfifo(node(1).c_str(), 0600), 0);
  ASSERT_TRUE(zr::test::write_file(node(3), "not a device"));
  key_devices devices(root.path());
  EXPECT_TRUE(devices.add(1));
  EXPECT_TRUE(devices.add(1));  // once held, held
  EXPECT_FALSE(devices.add(3));
  EXPECT_EQ(zr::test::read_file(node(3)), "not a device");
  EXPECT_FALSE(devices.add(-1));
  EXPECT_FALSE(devices.add(zr::keys::kSlots));
  EXPECT_FALSE(devices.add_all());  // all but event3
  for (int slot : {0, 1, 2, 4, 5}) EXPECT_TRUE(is_fifo(node(slot))) << slot;
  // Nothing made aside is left next to the nodes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.at("/dev/input")),
                          std::filesystem::directory_iterator()),
            6);
  keyboard_init();
  ASSERT_TRUE(devices.tap(1, KEY_B));
  EXPECT_EQ(drain(), framed({key(1, KEY_B, 1), key(1, KEY_B, 0)}));
}

TEST_F(KeyScript, ScriptsDriveSeveralDevicesAndStopAtEnd) {
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(0));
  ASSERT_TRUE(devices.add(1));
  keyboard_init();
  script_state state;
  const auto start = steady_clock::now();
  ASSERT_TRUE(zr::keys::run_script(devices,
                                   "tap 106  # right\r\n"
                                   "\n"
                                   "  dev 1\n"
                                   "press 308\n"
                                   "hold 310 300\n"
                                   "wait 600000\n"
                                   "release\t308\n"
                                   "remove 0\n"
                                   "end\n"
                                   "tap 105\n",
                                   state, script_pace::at_once))
      << state.error;
  EXPECT_LT(steady_clock::now() - start, milliseconds(600000));  // neither waits nor holds
  EXPECT_TRUE(state.ended);
  EXPECT_EQ(state.line, 9);
  EXPECT_EQ(state.slot, 1);
  const std::vector<record> got = drain();
  EXPECT_EQ(of_slot(got, 0), framed({key(0, 106, 1), key(0, 106, 0)}));
  EXPECT_EQ(of_slot(got, 1),
            framed({key(1, 308, 1), key(1, 310, 1), key(1, 310, 2), key(1, 310, 2),
                    key(1, 310, 0), key(1, 308, 0)}));
  EXPECT_EQ(kbd_fd[0], -1);  // removed, so its end was read
  EXPECT_FALSE(zr::keys::run_script_line(devices, "tap 105", state, script_pace::at_once));
  EXPECT_EQ(state.error, "line 10: after end: tap 105");

  // In real time the waits and holds take their time.
  script_state paced;
  const auto paced_start = steady_clock::now();
  ASSERT_TRUE(zr::keys::run_script(devices, "dev 1\nwait 60\nhold 308 100\n", paced,
                                   script_pace::real_time))
      << paced.error;
  EXPECT_GE(steady_clock::now() - paced_start, milliseconds(160));
  EXPECT_EQ(drain(), framed({key(1, 308, 1), key(1, 308, 0)}));
}

// Scripts name the system keys as the kernel does, or give any code.
TEST_F(KeyScript, KeysGoByTheKernelsNameOrByCode) {
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(0));
  keyboard_init();
  script_state state;
  ASSERT_TRUE(zr::keys::run_script(devices,
                                   "tap BTN_WEST\n"
                                   "press KEY_A\n"
                                   "release 30\n"
                                   "hold BTN_START 0\n"
                                   "tap 2\n",
                                   state, script_pace::at_once))
      << state.error;
  EXPECT_EQ(drain(), framed({key(0, BTN_WEST, 1), key(0, BTN_WEST, 0), key(0, KEY_A, 1),
                             key(0, KEY_A, 0), key(0, BTN_START, 1), key(0, BTN_START, 0),
                             key(0, KEY_1, 1), key(0, KEY_1, 0)}));
  for (const zr::key_name& k : zr::kSystemKeys) {
    uint16_t code = 0;
    EXPECT_TRUE(zr::keys::parse_key(k.name, &code) && code == k.code) << k.name;
  }
}

TEST_F(KeyScript, ABadLineStopsTheScriptAndIsNamed) {
  key_devices devices(root.path());
  ASSERT_TRUE(devices.add(0));
  keyboard_init();
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"fly 3", "line 1: unknown command: fly 3"},
      {"\npress", "line 2: takes one number: press"},
      {"hold 310", "line 1: takes two numbers: hold 310"},
      {"tap 0x6a", "line 1: bad key code: tap 0x6a"},
      {"tap 768", "line 1: bad key code: tap 768"},
      // Names only of the keys the launcher knows, spelled as the kernel does.
      {"tap KEY_Q", "line 1: bad key code: tap KEY_Q"},
      {"tap btn_west", "line 1: bad key code: tap btn_west"},
      {"hold BTN_TL2x 10", "line 1: bad key code: hold BTN_TL2x 10"},
      {"dev BTN_WEST", "line 1: no such slot: dev BTN_WEST"},
      {"hold 310 -5", "line 1: bad time: hold 310 -5"},
      {"dev 6", "line 1: no such slot: dev 6"},
      {"dev 5 # there\ntap 106", "line 2: event5 is not there: tap 106"},
      {"remove 4", "line 1: event4 is not there: remove 4"},
      {"tap 106\nTap 105\ntap 107", "line 2: unknown command: Tap 105"},
  };
  for (const auto& c : cases) {
    script_state state;
    EXPECT_FALSE(zr::keys::run_script(devices, c.script, state, script_pace::at_once)) << c.script;
    EXPECT_EQ(state.error, c.error);
  }
  // Only the line before the bad one was written.
  EXPECT_EQ(drain(), framed({key(0, 106, 1), key(0, 106, 0)}));
}

// zr_keys in a process of its own, its standard input a pipe this end writes.
class KeysTool : public KeyScript {
 protected:
  pid_t start(const std::vector<std::string>& args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    const int saved = fcntl(0, F_DUPFD_CLOEXEC, 0);
    dup2(p[0], 0);
    const pid_t pid = zr::test::spawn_program(ZR_KEYS, args, {});
    dup2(saved, 0);
    close(saved);
    close(p[0]);
    input_ = p[1];
    return pid;
  }
  void say(const std::string& lines) {
    ASSERT_EQ(write(input_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  void close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // event5 is made last: once it is there, every node is.
  bool wait_for_nodes() {
    for (int i = 0; i < 2000 && !is_fifo(node(5)); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    return is_fifo(node(5));
  }
  // The wait status of `pid`; the tool is killed after 20 s.
  static int finish(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
  }
  bool no_node_left() const {
    for (int i = 0; i < kInputSlots; ++i)
      if (zr::test::file_exists(node(i))) return false;
    return true;
  }
  void TearDown() override {
    close_input();
    KeyScript::TearDown();
  }
  int input_ = -1;
};

TEST_F(KeysTool, RunsTheFileThenStandardInputUntilEnd) {
  ASSERT_TRUE(zr::test::write_file(root.at("keys.txt"), "dev 1\ntap 106\n"));
  const pid_t pid = start({root.path(), root.at("keys.txt")});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_nodes());
  keyboard_init();
  for (int fd : kbd_fd) ASSERT_GE(fd, 0);
  say("dev 2\npress 30\nremove 3\n");
  const std::vector<record> got =
      read_until([](const std::vector<record>& r) { return r.size() >= 6 && kbd_fd[3] < 0; });
  EXPECT_EQ(of_slot(got, 1), framed({key(1, 106, 1), key(1, 106, 0)}));
  EXPECT_EQ(of_slot(got, 2), framed({key(2, 30, 1)}));
  EXPECT_EQ(kbd_fd[3], -1);
  EXPECT_FALSE(zr::test::file_exists(node(3)));
  say("end\n");
  const int status = finish(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(no_node_left());
  EXPECT_EQ(drain(), std::vector<record>{});  // every slot reads its end
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);
}

TEST_F(KeysTool, StopsWhenStandardInputClosesOrASignalComes) {
  pid_t pid = start({root.path(), "-"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_nodes());
  close_input();
  int status = finish(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(no_node_left());

  pid = start({root.path()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_nodes());
  kill(pid, SIGTERM);
  status = finish(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(no_node_left());
}

TEST_F(KeysTool, ABadLineInTheFileEndsTheRunWithItsDevices) {
  ASSERT_TRUE(zr::test::write_file(root.at("keys.txt"), "tap 106\nhold 106\n"));
  const pid_t pid = start({root.path(), root.at("keys.txt")});
  ASSERT_GT(pid, 0);
  const int status = finish(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(no_node_left());
  close_input();
  const int usage = finish(start({}));  // no root named
  EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2) << usage;
}

}  // namespace
