// The scenario script, read and played the same way in the VM and on the PC.
//
// Script lines ('#' starts a comment):
//   dev N | add N [no-repeat] | remove N
//                                       key device N (0 to 5): select, create, destroy;
//                                       no-repeat: a pad whose driver asks for no autorepeat
//   press KEY | release KEY | tap KEY | hold KEY MS | wait MS
//                                       a key kept down is `press`, `wait`, `release`: no
//                                       repeats on the PC, so only on a no-repeat device
//   mark NAME [same-as OTHER]           the screen, once the launcher is idle
//   card insert | card remove
//   tone NAME FILE KEY                  tap KEY while capturing; the capture must hold FILE's data
//   expect-line NAME FILE TEXT          FILE (on the console's root) has a line starting with TEXT
//   kill-launcher NAME KILL|STOP MS     SIGKILL (a crash) or SIGSTOP (a hang, which the service's
//                                       watchdog ends) to the launcher; its service starts it again,
//                                       and (in the VM) its menu must be back within MS
//   no-display NAME MS                  /dev/dri/card0 taken away and the launcher killed: (in the
//                                       VM) its service gives up within MS; the display given
//                                       back, the launcher started by hand
//   long-game NAME MS                   BTN_WEST starts the game of the preview shown, which runs
//                                       until a line is written to "/game.hold"; MS later it must
//                                       still run and the launcher be the same process
//   counters NAME FILE T P F M          FILE is the whole counters record T, P, F, M
//   end
// KEY is a system key's name (BTN_WEST) or a code (308), as key scripts take it.
// Results go to standard output as "@@VM check NAME pass|fail [detail]".
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/doubles/keys/key_script.h"
#include "host/runs/vm/vm_io.h"
#include "host/runs/vm/vm_process.h"
#include "host/runs/vm/vm_script.h"
#include "storage/para_format.h"

namespace zr::vm {

using namespace std::chrono_literals;

void place::hold(int dev, uint16_t code, int ms) {
  key(dev, code, 1);
  sleep_ms(ms);
  key(dev, code, 0);
}

namespace {

// "add N [no-repeat]": the device, and whether the kernel repeats its held keys.
bool add_line(place& where, std::istringstream& f) {
  int n = -1;
  std::string flag;
  f >> n >> flag;
  if (n < 0 || n >= kDevices || !(flag.empty() || flag == "no-repeat")) return false;
  return where.add(n, flag.empty());
}

// The next word of a script line as a key.
bool key_word(std::istringstream& f, uint16_t* code) {
  std::string word;
  return f >> word && zr::keys::parse_key(word, code);
}

// The verb of a script line; empty for a blank line or a comment.
std::string verb_of(std::istringstream& f) {
  std::string verb;
  f >> verb;
  return verb.empty() || verb[0] == '#' ? "" : verb;
}

// "counters NAME FILE T P F M": the file is there, 16 bytes, and reads back
// as that record, as the launcher would read it.
void counters_line(const std::string& root, std::istringstream& f) {
  std::string name, file;
  para_data want{};
  if (!(f >> name >> file >> want.total_val >> want.passed_val >> want.failed_val >> want.modelnum_val)) {
    check("counters", false, "a counters line needs NAME FILE and four values");
    return;
  }
  std::ifstream in(root + file, std::ios::binary);
  if (!in) {
    check(name, false, "no " + file);
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != kParaBytes) {
    check(name, false, file + " holds " + std::to_string(bytes.size()) + " bytes");
    return;
  }
  const para_data got = para_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  auto text = [](const para_data& p) {
    return std::to_string(p.total_val) + " " + std::to_string(p.passed_val) + " " +
           std::to_string(p.failed_val) + " " + std::to_string(p.modelnum_val);
  };
  check(name, got == want,
        got == want ? "16 bytes, " + text(got) : "reads " + text(got) + ", not " + text(want));
}

// Lines in a file; 0 when there is none.
size_t lines_in(const std::string& path) {
  const std::string text = read_text(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// "long-game NAME MS": the sample console's start scripts stay in their game
// while "/game.hold" is a named pipe, until a line is written to it.
void long_game(place& where, int dev, const std::string& name, int ms) {
  const std::string hold = where.root() + "/game.hold", log = where.root() + "/games.log";
  if (::mkfifo(hold.c_str(), 0600) != 0 && errno != EEXIST) {
    check(name, false, "no pipe " + hold + ": " + std::strerror(errno));
    return;
  }
  const size_t games = lines_in(log);
  const pid_t launcher = where.launcher;
  where.key(dev, BTN_WEST, 1);
  where.key(dev, BTN_WEST, 0);
  bool started = false;
  for (int i = 0; i < 3000 && !started; ++i) {
    started = lines_in(log) > games;
    if (!started) sleep_ms(20);
  }
  if (started) sleep_ms(ms);
  // Opened for writing without waiting only while the game reads it.
  const int fd = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const bool running = fd >= 0;
  if (running) {
    [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
    ::close(fd);
  }
  ::unlink(hold.c_str());
  const bool same = where.running(launcher);
  check(name, started && running && same,
        !started  ? "the game never started"
        : !running ? "the game was ended within " + std::to_string(ms) + " ms"
        : !same    ? "the launcher is gone"
                   : "ran " + std::to_string(ms) + " ms, with the same launcher");
}

}  // namespace

int run(place& where, const std::string& script) {
  std::ifstream in(script);
  if (!in) {
    check("script", false, "cannot read " + script);
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // The devices the script adds before its first other line are there when the launcher starts.
  size_t at = 0;
  int dev = 0;
  for (; at < lines.size(); ++at) {
    std::istringstream f(lines[at]);
    const std::string verb = verb_of(f);
    if (verb.empty()) continue;
    if (verb != "add") break;
    if (!add_line(where, f)) check("add", false, lines[at]);
  }
  where.launcher = where.bring_up();
  if (where.launcher < 0) {
    check("launcher-start", false, "no launcher");
    return 1;
  }
  // Its first frame and the hot-plug monitor's socket.
  if (wait_idle(where.launcher, 120s)) {
    say("info launcher-menu pid " + std::to_string(where.launcher) + " waits for keys, its menu drawn");
  } else {
    check("launcher-start", false, "no wait for keys within 120 s");
  }
  sleep_ms(200);

  int failures = 0;
  for (; at < lines.size(); ++at) {
    std::istringstream f(lines[at]);
    const std::string verb = verb_of(f);
    if (verb.empty()) continue;
    bool ok = true;
    if (verb == "dev") {
      f >> dev;
      ok = dev >= 0 && dev < kDevices;
    } else if (verb == "add") {
      ok = add_line(where, f);
      sleep_ms(150);
    } else if (verb == "remove") {
      int n = -1;
      f >> n;
      ok = n >= 0 && n < kDevices && where.remove(n);
      sleep_ms(150);
    } else if (verb == "press" || verb == "release" || verb == "tap") {
      uint16_t code = 0;
      if (!key_word(f, &code)) {
        ok = false;
      } else {
        if (verb != "release") ok = where.key(dev, code, 1);
        if (verb != "press") ok = where.key(dev, code, 0) && ok;
      }
      // One key at a time, as a hand presses them: the launcher reads and draws between.
      if (!wait_idle(where.launcher, 60s)) ok = false;
    } else if (verb == "hold") {
      uint16_t code = 0;
      int ms = 0;
      ok = key_word(f, &code) && f >> ms;
      if (ok) where.hold(dev, code, ms);
    } else if (verb == "wait") {
      int ms = 0;
      f >> ms;
      sleep_ms(ms);
    } else if (verb == "mark") {
      std::string name, same, other;
      f >> name >> same >> other;
      where.shot(name, same == "same-as" ? other : "");
    } else if (verb == "card") {
      std::string what;
      f >> what;
      ok = (what == "insert" || what == "remove") && where.card(what == "insert");
      sleep_ms(300);
    } else if (verb == "tone") {
      std::string name, file;
      uint16_t code = 0;
      ok = f >> name >> file && key_word(f, &code);
      if (ok) where.tone(name, where.root() + file, dev, code);
      if (!wait_idle(where.launcher, 60s)) ok = false;
    } else if (verb == "expect-line") {
      std::string name, file, text;
      f >> name >> file;
      std::getline(f >> std::ws, text);
      if (where.root().empty()) {
        std::istringstream log_lines(read_text(file));
        bool found = false;
        for (std::string l; std::getline(log_lines, l);) found = found || l.rfind(text, 0) == 0;
        check(name, found, found ? "" : "no line \"" + text + "\" in " + file);
      }
    } else if (verb == "kill-launcher") {
      std::string name, sig;
      int ms = 0;
      ok = f >> name >> sig >> ms && ms > 0 && (sig == "KILL" || sig == "STOP");
      if (ok) {
        where.launcher = where.kill_launcher(name, sig == "KILL" ? SIGKILL : SIGSTOP, ms);
        ok = where.launcher > 0;
      }
      if (!ok) {
        ++failures;
        check("script-line-" + std::to_string(at + 1), false, lines[at]);
        check("launcher-alive", false, "no launcher after script line " + std::to_string(at + 1));
        return 1;
      }
      // Its hot-plug monitor's socket, as at the first start.
      sleep_ms(200);
    } else if (verb == "no-display") {
      std::string name;
      int ms = 0;
      ok = f >> name >> ms && ms > 0;
      if (ok) {
        where.launcher = where.no_display(name, ms);
        ok = where.launcher > 0;
      }
      if (!ok) {
        check("script-line-" + std::to_string(at + 1), false, lines[at]);
        check("launcher-alive", false, "no launcher after script line " + std::to_string(at + 1));
        return 1;
      }
      sleep_ms(200);
    } else if (verb == "long-game") {
      std::string name;
      int ms = 0;
      ok = f >> name >> ms && ms > 0;
      if (ok) long_game(where, dev, name, ms);
    } else if (verb == "counters") {
      counters_line(where.root(), f);
    } else if (verb == "end") {
      break;
    } else {
      ok = false;
    }
    if (!ok) {
      ++failures;
      check("script-line-" + std::to_string(at + 1), false, lines[at]);
    }
    if (!where.running(where.launcher)) {
      check("launcher-alive", false, "the launcher ended at script line " + std::to_string(at + 1));
      return 1;
    }
  }
  check("launcher-alive", where.running(where.launcher));
  where.finish();
  where.stop_launcher(where.launcher);
  return failures ? 1 : 0;
}

}  // namespace zr::vm
