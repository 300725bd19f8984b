/*
 * Drives fake evdev devices. key_nodes keeps one FIFO and its write end per device under a staged
 * root, and writes each key as an input_event record followed by a synchronisation record.
 * run_script reads a text script line by line and turns each verb into one of those calls, so
 * devices can be removed and added back between keys. Holds replay the kernel's autorepeat timing,
 * either in real time or all at once.
 */
#include "host/keys/key_script.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

namespace zr::keys {
namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

key_nodes::key_nodes(std::string root, int count) : root_(std::move(root)), writers_(count, -1) {
  std::error_code ec;
  std::filesystem::create_directories(root_ + "/dev/input", ec);
  // add runs before the && for every device, so one failure does not skip the others; ok_ stays
  // false once any add fails.
  for (int dev = 0; dev < count; ++dev) ok_ = add(dev) && ok_;
}

key_nodes::~key_nodes() {
  for (int fd : writers_)
    if (fd >= 0) ::close(fd);
}

std::string key_nodes::node(int dev) const { return root_ + "/dev/input/event" + std::to_string(dev); }

bool key_nodes::add(int dev) {
  if (dev < 0 || dev >= static_cast<int>(writers_.size())) return false;
  // Already open: nothing to do, so add can be repeated.
  if (writers_[dev] >= 0) return true;
  // A node left by an earlier run is reused. Opened read-write, the open does not wait for a
  // reader on Linux.
  if (::mkfifo(node(dev).c_str(), 0600) != 0 && errno != EEXIST) return false;
  writers_[dev] = ::open(node(dev).c_str(), O_RDWR | O_CLOEXEC);
  return writers_[dev] >= 0;
}

bool key_nodes::remove(int dev) {
  if (dev < 0 || dev >= static_cast<int>(writers_.size())) return false;
  if (writers_[dev] >= 0) ::close(writers_[dev]);
  writers_[dev] = -1;
  // The result is unlink's, so removing a device twice fails the second time.
  return ::unlink(node(dev).c_str()) == 0;
}

bool key_nodes::write_record(int dev, uint16_t type, uint16_t code, int32_t value) {
  if (dev < 0 || dev >= static_cast<int>(writers_.size()) || writers_[dev] < 0) return false;
  input_event ev{};
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ev.input_event_sec = ts.tv_sec;
  // The monotonic clock, in seconds and microseconds, as the record holds it.
  ev.input_event_usec = ts.tv_nsec / 1000;
  ev.type = type;
  ev.code = code;
  ev.value = value;
  // A record is far below the pipe's atomic size: it arrives whole or not at all.
  return ::write(writers_[dev], &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

bool key_nodes::key(int dev, uint16_t code, int32_t value) {
  return write_record(dev, EV_KEY, code, value) && write_record(dev, EV_SYN, SYN_REPORT, 0);
}

// Repeats carry value 2 and follow the constants. For ms = 320 they fall at 250, 283 and 316, then
// 4 ms more pass before release. Below 250 ms there are none.
bool key_nodes::hold(int dev, uint16_t code, int ms, bool paced) {
  if (!press(dev, code)) return false;
  int at = 0;
  for (int next = kRepeatDelayMs; next <= ms; next += kRepeatPeriodMs) {
    if (paced) sleep_ms(next - at);
    at = next;
    if (!key(dev, code, 2)) return false;
  }
  if (paced) sleep_ms(ms - at);
  return release(dev, code);
}

bool run_script(key_nodes& nodes, std::istream& script, std::string* error) {
  int dev = 0;
  std::string line;
  for (int n = 1; std::getline(script, line); ++n) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    // Blank and comment-only lines are skipped.
    if (!(words >> verb)) continue;
    if (verb == "end") return true;
    long a = 0, b = 0;
    words >> a;
    // Every verb but "end" needs a numeric first argument; b stays 0 when absent, so "hold C"
    // presses and releases at once.
    const bool has_a = !words.fail();
    words >> b;
    bool done = false;
    if (!has_a) {
      done = false;
    } else if (verb == "dev") {
      // Not range-checked here; a bad number makes the later key commands fail.
      dev = static_cast<int>(a);
      done = true;
    } else if (verb == "press") {
      done = nodes.press(dev, static_cast<uint16_t>(a));
    } else if (verb == "release") {
      done = nodes.release(dev, static_cast<uint16_t>(a));
    } else if (verb == "tap") {
      done = nodes.press(dev, static_cast<uint16_t>(a)) && nodes.release(dev, static_cast<uint16_t>(a));
    } else if (verb == "hold") {
      done = nodes.hold(dev, static_cast<uint16_t>(a), static_cast<int>(b), true);
    } else if (verb == "wait") {
      sleep_ms(static_cast<int>(a));
      done = true;
    } else if (verb == "remove") {
      done = nodes.remove(static_cast<int>(a));
    } else if (verb == "add") {
      done = nodes.add(static_cast<int>(a));
    }
    // Unknown verbs end here too, and the error holds the line with its comment stripped.
    if (!done) {
      if (error) *error = "line " + std::to_string(n) + ": " + line;
      return false;
    }
  }
  return true;
}

}  // namespace zr::keys
