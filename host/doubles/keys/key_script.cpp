/*
 * Fakes keyboard event devices. Each slot is a FIFO at root/dev/input/eventN that key_devices
 * holds open read-write, and each key record is written as an input_event pair: a key event, then
 * a SYN_REPORT. hold_steps turns a hold length into press, repeat and release values. hold_at_once
 * writes them at once with worked-out timestamps, and hold_paced writes them on a monotonic
 * schedule. run_script_line parses one line of a small command language against a script_state
 * holding the line number, current slot, end flag and error text; run_script feeds it lines until
 * the first error or end.
 */
#include "host/doubles/keys/key_script.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

#include "input/key_codes.h"

namespace zr::keys {
namespace {

// Expects ms >= 0 and a normalized t; the added nanoseconds are under a second, so one carry
// suffices. Example: 1 s + 900 ms plus 250 ms gives nsec 1.15e9, which becomes 2 s + 150 ms.
timespec after_ms(timespec t, int ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

timespec monotonic_now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// Deadlines on the monotonic clock, so a step of the real-time clock neither
// stretches nor cuts a hold.
void sleep_until(const timespec& deadline) {
  // Retries when a signal interrupts. The deadline is absolute, so a retry does not lengthen the
  // wait.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

}  // namespace

// Press (value 1) at 0, then repeats (value 2) from kRepeatDelayMs every kRepeatPeriodMs up to and
// including ms, then release (value 0) at ms. A negative ms counts as 0, giving press and release
// both at 0. The long long counter cannot overflow near INT_MAX.
std::vector<hold_step> hold_steps(int ms) {
  if (ms < 0) ms = 0;
  std::vector<hold_step> steps{{0, 1}};
  for (long long at = kRepeatDelayMs; at <= ms; at += kRepeatPeriodMs)
    steps.push_back({static_cast<int>(at), 2});
  steps.push_back({ms, 0});
  return steps;
}

// Event stamps use the wall clock; only deadlines use the monotonic one.
timespec stamp_now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

key_devices::key_devices(std::string root) : dir_(std::move(root) + "/dev/input") {}

// Removes every node still held, unlinking each before closing it.
key_devices::~key_devices() {
  for (int slot = 0; slot < kSlots; ++slot)
    if (present(slot)) remove(slot);
}

std::string key_devices::node_path(int slot) const {
  return dir_ + "/event" + std::to_string(slot);
}

bool key_devices::present(int slot) const { return valid_slot(slot) && writers_[slot].valid(); }

// Does nothing more when the slot is already held. An existing path must be a FIFO itself (lstat,
// so a symlink fails) and is reopened; anything else fails. O_RDWR lets the open return with no
// reader present.
bool key_devices::add(int slot) {
  if (!valid_slot(slot)) return false;
  if (writers_[slot].valid()) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return false;
  const std::string node = node_path(slot);
  struct stat st;
  if (::lstat(node.c_str(), &st) == 0) {
    if (!S_ISFIFO(st.st_mode)) return false;
    writers_[slot].reset(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    return writers_[slot].valid();
  }
  if (errno != ENOENT) return false;
  // Made aside and linked into place once held, so the node never exists
  // without a writer.
  const std::string aside =
      dir_ + "/.event" + std::to_string(slot) + "." + std::to_string(::getpid());
  ::unlink(aside.c_str());
  if (::mkfifo(aside.c_str(), 0600) != 0) return false;
  unique_fd writer(::open(aside.c_str(), O_RDWR | O_CLOEXEC));
  const bool linked = writer.valid() && ::link(aside.c_str(), node.c_str()) == 0;
  ::unlink(aside.c_str());
  // On failure the writer is closed as it leaves scope, and no node is left behind.
  if (!linked) return false;
  writers_[slot] = std::move(writer);
  return true;
}

bool key_devices::add_all() {
  bool all = true;
  // add runs for every slot even after a failure, because it comes before the &&.
  for (int slot = 0; slot < kSlots; ++slot) all = add(slot) && all;
  return all;
}

// False when the slot is not held. A node already gone still counts as removed.
bool key_devices::remove(int slot) {
  if (!present(slot)) return false;
  // Unlinked first: a reader opening the node between the two steps would
  // otherwise wait for a writer forever.
  const bool gone = ::unlink(node_path(slot).c_str()) == 0 || errno == ENOENT;
  writers_[slot].reset();
  return gone;
}

bool key_devices::write_frame(int slot, uint16_t type, uint16_t code, int32_t value,
                              const timespec& stamp) {
  if (!present(slot)) return false;
  input_event frame[2]{};
  for (input_event& ev : frame) {
    ev.input_event_sec = stamp.tv_sec;
    // Both events carry the same stamp, with nanoseconds cut to microseconds.
    ev.input_event_usec = stamp.tv_nsec / 1000;
  }
  frame[0].type = type;
  frame[0].code = code;
  frame[0].value = value;
  frame[1].type = EV_SYN;
  frame[1].code = SYN_REPORT;
  frame[1].value = 0;
  // In as_kernel_ mode with no reader, pending bytes are drained without blocking, the old flags
  // are restored, and the write counts as done.
  if (as_kernel_ && !has_reader(slot)) {
    // Nobody listens: the record goes nowhere, and a reader that opens later
    // must not find what an earlier one left behind either.
    const int fd = writers_[slot].get();
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char stale[4096];
    while (::read(fd, stale, sizeof stale) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
    return true;
  }
  // Far below the pipe's atomic size: the reader never finds a record without its sync.
  ssize_t n;
  do {
    n = ::write(writers_[slot].get(), frame, sizeof frame);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof frame);
}

// Walks every process in /proc for a descriptor, other than this writer, whose device and inode
// match the FIFO. Unreadable directories are skipped, and an unreadable /proc gives false.
bool key_devices::has_reader(int slot) const {
  if (!present(slot)) return false;
  struct stat mine;
  if (::fstat(writers_[slot].get(), &mine) != 0) return false;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(writers_[slot].get());
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_ec)) {
      if (fd.path() == own) continue;
      struct stat st;
      if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == mine.st_dev && st.st_ino == mine.st_ino)
        return true;
    }
  }
  return false;
}

bool key_devices::write_key(int slot, uint16_t code, int32_t value) {
  return write_frame(slot, EV_KEY, code, value, stamp_now());
}

// All frames go out at once with stamps of start plus each step's time, so a reader sees the
// timing only in the stamps.
bool key_devices::hold_at_once(int slot, uint16_t code, int ms) {
  const timespec start = stamp_now();
  for (const hold_step& step : hold_steps(ms))
    if (!write_frame(slot, EV_KEY, code, step.value, after_ms(start, step.at_ms))) return false;
  return true;
}

// Each frame is written when its deadline passes and stamped with the time it is sent.
bool key_devices::hold_paced(int slot, uint16_t code, int ms) {
  const timespec start = monotonic_now();
  for (const hold_step& step : hold_steps(ms)) {
    sleep_until(after_ms(start, step.at_ms));
    if (!write_key(slot, code, step.value)) return false;
  }
  return true;
}

namespace {

// A day: longer holds and waits are typing mistakes.
constexpr int kLongestMs = 24 * 60 * 60 * 1000;

// Only spaces, tabs and carriage returns count as blanks, here and in words_of.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  while (!(s = trim(s)).empty()) {
    const auto end = std::min(s.find_first_of(" \t\r"), s.size());
    words.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
  return words;
}

// The whole word must be a decimal int within low..high. Example: "12x" and "+5" both fail.
bool number_in(std::string_view word, int low, int high, int* out) {
  int n = 0;
  const auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (err != std::errc() || end != word.data() + word.size() || n < low || n > high) return false;
  *out = n;
  return true;
}

}  // namespace

// A number is tried first, so "30" is code 30. key_code returning 0 means unknown, so code 0 can
// be given only as a number.
bool parse_key(std::string_view word, uint16_t* code) {
  int n = 0;
  if (number_in(word, 0, KEY_MAX, &n)) {
    *code = static_cast<uint16_t>(n);
    return true;
  }
  const uint16_t named = key_code(word);
  if (named) *code = named;
  return named != 0;
}

namespace {

struct command {
  std::string_view name;
  int numbers;  // how many words follow the name: keys, slots, times
};

// Each entry's numbers value indexes kTakes in run_script_line, so it must stay within 0 to 2.
constexpr command kCommands[] = {
    {"press", 1}, {"release", 1}, {"tap", 1}, {"hold", 2}, {"wait", 1},
    {"dev", 1},   {"remove", 1},  {"add", 1}, {"end", 0},
};

}  // namespace

bool run_script_line(key_devices& devices, std::string_view line, script_state& state,
                     script_pace pace) {
  // Counted before anything else, so every error names its own line, blank lines and lines after
  // end included.
  ++state.line;
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  const std::vector<std::string_view> words = words_of(line);
  auto fail = [&](std::string_view why) {
    state.error = "line " + std::to_string(state.line) + ": " + std::string(why) + ": " +
                  std::string(trim(line));
    return false;
  };
  // After end, any line fails, even a blank one, because this check comes before the empty test.
  if (state.ended) return fail("after end");
  if (words.empty()) return true;
  const command* cmd = nullptr;
  for (const command& c : kCommands)
    if (c.name == words[0]) cmd = &c;
  if (!cmd) return fail("unknown command");
  if (static_cast<int>(words.size()) != 1 + cmd->numbers) {
    constexpr const char* kTakes[] = {"takes no number", "takes one number", "takes two numbers"};
    return fail(kTakes[cmd->numbers]);
  }

  const std::string_view name = cmd->name;
  int a = 0, b = 0;
  uint16_t code = 0;
  const bool slot_arg = name == "dev" || name == "remove" || name == "add";
  const bool ms_arg = name == "wait";
  // Slot commands take 0 to kSlots-1 and wait takes 0 to a day in ms. The others take a key as a
  // number or a name; hold's second word is its time.
  if (slot_arg || ms_arg) {
    if (cmd->numbers >= 1 && !number_in(words[1], 0, slot_arg ? kSlots - 1 : kLongestMs, &a))
      return fail(slot_arg ? "no such slot" : "bad time");
  } else if (cmd->numbers >= 1 && !parse_key(words[1], &code)) {
    return fail("bad key code");
  }
  if (cmd->numbers == 2 && !number_in(words[2], 0, kLongestMs, &b)) return fail("bad time");

  const auto absent = [&](int slot) {
    return fail("event" + std::to_string(slot) + " is not there");
  };
  if (name == "end") {
    state.ended = true;
  } else if (name == "dev") {
    // Only selects the slot; whether it exists is checked when a key command uses it.
    state.slot = a;
  } else if (name == "wait") {
    // With any other pace, wait does nothing.
    if (pace == script_pace::real_time) sleep_until(after_ms(monotonic_now(), a));
  } else if (name == "add") {
    if (!devices.add(a)) return fail("cannot make the node");
  } else if (name == "remove") {
    if (!devices.remove(a)) return absent(a);
  } else if (!devices.present(state.slot)) {
    return absent(state.slot);
  } else {
    bool written;
    if (name == "press") {
      written = devices.press(state.slot, code);
    } else if (name == "release") {
      written = devices.release(state.slot, code);
    } else if (name == "tap") {
      written = devices.tap(state.slot, code);
    } else {
      written = pace == script_pace::real_time ? devices.hold_paced(state.slot, code, b)
                                               : devices.hold_at_once(state.slot, code, b);
    }
    if (!written) return fail("cannot write");
  }
  return true;
}

// Splits on newlines and stops at end without reading further lines. On failure, state.error holds
// the message.
bool run_script(key_devices& devices, std::string_view text, script_state& state,
                script_pace pace) {
  while (!text.empty() && !state.ended) {
    const auto end = std::min(text.find('\n'), text.size());
    if (!run_script_line(devices, text.substr(0, end), state, pace)) return false;
    // The min handles a last line with no newline; a trailing newline leaves no empty line to run.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return true;
}

}  // namespace zr::keys
