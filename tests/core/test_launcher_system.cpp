// The real launcher program on the preloaded DRM double, with key devices as
// named pipes and a staged console root: the menu walked, a preview left by
// the 5 s hold, games started through the start scripts, what the player
// pressed during a game kept out of the menu, and what it tells a service
// manager.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/doubles/keys/key_script.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/process_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using strings = std::vector<std::string>;
using zr::test::eventually;
using zr::test::frame_difference;

// The service manager's end of the notification socket: a datagram socket
// of the test's own, which the program finds in $NOTIFY_SOCKET.
class notify_socket {
 public:
  explicit notify_socket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return;
    path.copy(addr.sun_path, path.size());
    bound_ = fd_.valid() && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool bound() const { return bound_; }
  // The next message within `limit`; none when none came.
  std::optional<std::string> next(std::chrono::milliseconds limit) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    char buf[256];
    const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buf, static_cast<size_t>(n)));
  }
  // What was sent before now.
  void drop_pending() {
    while (next(0ms)) {
    }
  }
  // Fills the socket's queue with messages of its own: the program's next
  // send waits until the queue is read.
  bool fill() {
    const zr::unique_fd out(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un self{};
    socklen_t len = sizeof self;
    if (!out.valid() || ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&self), &len) != 0) return false;
    int sent = 0;
    while (::sendto(out.get(), "filler", 6, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&self), len) == 6) ++sent;
    return sent > 0 && errno == EAGAIN;
  }

 private:
  zr::unique_fd fd_;
  bool bound_ = false;
};

class LauncherProgram : public zr::test::StagedConsoleTest {
 protected:
  zr::test::Program::Options options() const {
    zr::test::Program::Options o = StagedConsoleTest::options();
    o.env.push_back("ZR_DRMDOUBLE_TIMES=" + root.at("/times.log"));
    return o;
  }


  // The launcher's own display events, in order: "setcrtc", "node_closed", ...
  strings display_events(pid_t pid) const {
    strings events;
    std::istringstream in(zr::test::read_file(root.at("/times.log")));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string ns, who, event;
      f >> ns >> who >> event;
      if (who == std::to_string(pid) && (event == "node_closed" || event == "setcrtc")) events.push_back(event);
    }
    return events;
  }
};

TEST_F(LauncherProgram, WalksTheMenuOpensAPreviewAndStartsGamesThroughTheScripts) {
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();

  // Both rows, both wraps, and the row change that keeps the column.
  struct step {
    uint16_t code;
    int shows;
  };
  for (const step& s : {step{KEY_RIGHT, 1}, {KEY_LEFT, 0}, {KEY_LEFT, 4}, {KEY_RIGHT, 0},
                        {KEY_DOWN, 5}, {KEY_LEFT, 9}, {KEY_RIGHT, 5}, {KEY_RIGHT, 6},
                        {KEY_UP, 1}, {KEY_DOWN, 6}, {KEY_RIGHT, 7}, {KEY_RIGHT, 8}}) {
    ASSERT_TRUE(keys.tap(0, s.code));
    ASSERT_EQ(settles_on(p, frames.menu(s.shows)), "") << "key " << s.code << " to game " << s.shows;
  }

  // The preview, left by holding L for over five seconds (with room for a
  // loaded machine that reads the press late).
  ASSERT_TRUE(keys.tap(1, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(8)), "");
  ASSERT_TRUE(keys.hold_paced(1, BTN_TL, 6000));
  ASSERT_EQ(settles_on(p, frames.menu(8)), "");

  // Game 8 from its preview: a confirm press opens it, a second press and
  // release starts the game. The player's keys in the game stay there.
  ASSERT_TRUE(zr::test::hold_games(root.path()));
  ASSERT_TRUE(keys.tap(0, BTN_TR));
  ASSERT_EQ(settles_on(p, frames.preview(8)), "");
  ASSERT_TRUE(keys.tap(0, BTN_TR));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }));
  for (uint16_t code : {BTN_WEST, BTN_WEST, KEY_RIGHT, BTN_WEST, BTN_WEST})
    ASSERT_TRUE(keys.tap(2, code));
  ASSERT_TRUE(zr::test::end_game(root.path()));
  zr::test::release_games(root.path());
  ASSERT_EQ(settles_on(p, frames.menu(8)), "");

  // Game 1: keys pressed as soon as the menu is back count, and the key mode
  // is written before its script starts.
  for (uint16_t code : {KEY_UP, KEY_LEFT, KEY_LEFT}) ASSERT_TRUE(keys.tap(0, code));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "") << "keys from game 8 moved the menu, or later ones were lost";
  EXPECT_EQ(zr::test::key_mode(root.path()), "0\n");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(1)), "");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 2; }));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");

  EXPECT_EQ(zr::test::games_log(root.path()),
            (strings{"/data/start.sh 8 key_mode=3", "/data/start1.sh 1 key_mode=3"}));
  EXPECT_TRUE(eventually(p, [&] { return zr::test::key_mode(root.path()) == "0\n"; }));
  // Each game closed the display and set the mode anew when it ended.
  EXPECT_EQ(display_events(p.pid()), (strings{"setcrtc", "node_closed", "setcrtc", "node_closed", "setcrtc"}));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err(), "");
}

TEST_F(LauncherProgram, WithoutItsPicturesStillRunsAndStartsGames) {
  const std::string images = root.at("/usr/share/zirurez/res/images/");
  for (const char* name : {"game_ground.png", "game_3.png", "game0_prev.jpg"})
    ASSERT_EQ(::unlink((images + name).c_str()), 0);
  ASSERT_TRUE(zr::test::write_file(images + "game_1.png", "not a picture"));
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_TRUE(eventually(p, [&] { return p.err().find("game_3.png") != std::string::npos; }))
      << p.out() << p.err();
  for (const char* name : {"game_ground.png", "game_1.png", "game_3.png"})
    EXPECT_NE(p.err().find(images + name), std::string::npos) << name;

  // A preview that is missing still leads on to the game.
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }));
  EXPECT_EQ(zr::test::games_log(root.path()), strings{"/data/start1.sh 0 key_mode=0"});
  EXPECT_TRUE(p.running());
}

TEST_F(LauncherProgram, TellsTheServiceManagerWhenTheMenuShowsAndThatItLivesWhileItTakesKeysOrAGameRuns) {
  constexpr auto kWatchdog = 4s;  // a beat each second when one is due
  notify_socket manager(root.at("/notify"));
  ASSERT_TRUE(manager.bound()) << std::strerror(errno);
  zr::test::frame_composer frames(root.path());
  zr::test::Program::Options o = options();
  o.env.push_back("NOTIFY_SOCKET=" + root.at("/notify"));
  o.env.push_back("WATCHDOG_USEC=" + std::to_string(std::chrono::microseconds(kWatchdog).count()));
  // Ready only once the menu is on the screen: the screen as it is while the
  // program waits to say so.
  ASSERT_TRUE(manager.fill()) << std::strerror(errno);
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), o);
  ASSERT_TRUE(eventually(p, [&] {
    for (const std::string& wchan : zr::test::thread_files(p.pid(), "wchan"))
      if (wchan.find("unix_wait_for_peer") != std::string::npos) return true;
    return false;
  })) << "the program never sent: " << p.out() << p.err();
  EXPECT_EQ(frame_difference(zr::drmdouble::read_state_file(p.state()), frames.menu(0)), "");
  std::optional<std::string> first;
  while ((first = manager.next(60s)) == std::optional<std::string>("filler")) {
  }
  ASSERT_EQ(first, std::optional<std::string>("READY=1"));
  // Waiting for keys, the loop beats after its waits.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(manager.next(60s), std::optional<std::string>("WATCHDOG=1"));

  // Hung (stopped): silent for a whole watchdog time; going on, it beats again.
  ASSERT_EQ(::kill(p.pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually(p, [&] { return zr::test::stopped(p.pid()); }));
  manager.drop_pending();
  EXPECT_EQ(manager.next(kWatchdog), std::nullopt) << "a stopped launcher still said it lives";
  ASSERT_EQ(::kill(p.pid(), SIGCONT), 0);
  ASSERT_EQ(manager.next(60s), std::optional<std::string>("WATCHDOG=1"));

  // A game that outlasts the watchdog's time twice: beats all along, never
  // a watchdog time apart.
  ASSERT_TRUE(zr::test::hold_games(root.path()));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(0)), "");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }));
  const auto started = std::chrono::steady_clock::now();
  auto last = started;
  int beats = 0;
  while (std::chrono::steady_clock::now() - started < 2 * kWatchdog) {
    const std::optional<std::string> said = manager.next(kWatchdog);
    const auto now = std::chrono::steady_clock::now();
    ASSERT_EQ(said, std::optional<std::string>("WATCHDOG=1"))
        << "after " << std::chrono::duration<double>(now - last).count() << " s of the game; " << beats << " beats";
    last = now;
    ++beats;
  }
  ASSERT_TRUE(zr::test::end_game(root.path()));
  zr::test::release_games(root.path());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "");
  EXPECT_EQ(manager.next(60s), std::optional<std::string>("WATCHDOG=1"));
  EXPECT_EQ(zr::test::games_log(root.path()).size(), 1u);
  EXPECT_EQ(p.err(), "");
}

TEST_F(LauncherProgram, WithoutAFrameBufferSaysWhyAndFails) {
  zr::test::Program::Options o = options();
  o.with_double = false;
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), o);
  EXPECT_EQ(p.wait_exit(20s), std::optional<int>(1));
  EXPECT_NE(p.err().find("launcher: no frame buffer, nothing to show\n"), std::string::npos) << p.err();
}

}  // namespace
