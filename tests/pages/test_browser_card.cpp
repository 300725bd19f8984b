// A hostile SD card, made here, browsed and played through the page record:
// names made to break shell commands or to forge lines of the log, 10,000
// games in one folder, folders nested past the path buffers and past the
// system's own limit, link loops, a named pipe and a locked folder. Every
// listed game starts the staged front end with exactly its own path last;
// nothing else ever runs. Also the whole game start: devices, tones, frame,
// text, key mode, and keys pressed in game; and games started from the local
// games preview page, which follows the selection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/log_text.h"
#include "drm_double.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "tests/support/picture_files.h"
#include "tests/pages/browser_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace dd = zr::drmdouble;
using zr::test::expected_list;
using zr::test::listed;
using zr::test::write_file;

bool game(const std::string& n) { return check_file_type(n.c_str()) == FILE_TYPE_GAME; }

constexpr int kLevelBytes = 200;

// `levels` folders of 200 bytes below `base`, each holding "g.nes"; made
// through descriptors, since the deepest paths pass the system's limit.
bool make_deep(const std::string& base, int levels) {
  if (!zr::test::make_dirs(base)) return false;
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(kLevelBytes, 'd');
  for (int k = 0; fd >= 0 && k < levels; ++k) {
    const int sub = mkdirat(fd, name.c_str(), 0755) == 0
                        ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY)
                        : -1;
    ::close(fd);
    fd = sub;
    if (fd >= 0) ::close(openat(fd, "g.nes", O_CREAT | O_WRONLY, 0644));
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Empties a folder through descriptors, deepest first.
void empty_at(int fd) {
  DIR* d = fdopendir(dup(fd));
  if (!d) return;
  std::vector<std::pair<std::string, bool>> names;
  while (const dirent* de = readdir(d)) {
    const std::string n = de->d_name;
    if (n != "." && n != "..") names.emplace_back(n, de->d_type == DT_DIR);
  }
  closedir(d);
  for (const auto& [n, is_dir] : names) {
    if (is_dir) {
      const int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        empty_at(sub);
        ::close(sub);
      }
    }
    unlinkat(fd, n.c_str(), is_dir ? AT_REMOVEDIR : 0);
  }
}

class BrowserCard : public testing::Test {
 protected:
  void SetUp() override {
    dd::reset();
    dd::configure(dd::single_output());
    zr::test::CaptureStdout quiet;
    ASSERT_EQ(initfb(), 0);
    init_text(getframe());
  }
  void TearDown() override {
    {
      zr::test::CaptureStdout quiet;
      browser_page.deinit();
      deinitfb();
    }
    // The next test starts from a fresh record, once deinit released what this one owned.
    browser = browser_state{};
    deinit_text();
    keyboard_reinit();
    EXPECT_EQ(dd::open_nodes(), 0);
    EXPECT_FALSE(zr::test::file_exists(card.marker())) << zr::test::read_file(card.marker());
  }
  void open(const std::string& dir) {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr missing_pictures;
    browser_page.init(dir.c_str());
  }
  // A on line `i` of the current folder; what it printed.
  std::string enter(int i) {
    browser.cur_dir_node->sel_index = i;
    zr::test::CaptureStdout out;
    zr::test::CaptureStderr quiet;
    EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
    EXPECT_EQ(browser_page.onkey(KEY_A, 0), 0);
    return out.text();
  }
  // Starts line `i` and checks the front end got exactly its path, last.
  void expect_starts(int i) {
    const file_entry* e = selected_at(i);
    ASSERT_NE(e, nullptr);
    const std::string path = std::string(browser.cur_dir_node->path) + "/" + e->file_name;
    const std::size_t before = card.runs().size();
    const std::string out = enter(i);
    const auto runs = card.runs();
    ASSERT_EQ(runs.size(), before + 1) << out;
    std::vector<std::string> want = card.front_args();
    want.push_back(path);
    EXPECT_EQ(runs.back(), want);
    EXPECT_NE(out.find("enter_folder,428,path=" + zr::log_text(path) + "\n"), std::string::npos);
    EXPECT_EQ(disablekey, 0);
  }
  static const file_entry* selected_at(int i) {
    browser.cur_dir_node->sel_index = i;
    return selected_entry(browser.cur_dir_node);
  }
  // The entry named `name` in the current folder's list, or -1.
  static int index_of(const std::string& name) {
    int i = 0;
    for (const file_entry* e = browser.cur_dir_node->head; e; e = e->next, ++i)
      if (name == e->file_name) return i;
    return -1;
  }
  // What the next render puts on the screen.
  static std::vector<uint32_t> screen() {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr missing_pictures;
    browser_page.onrender();
    return std::vector<uint32_t>(g_fb.buffer, g_fb.buffer + 1280 * 720);
  }
  // Every line of the current folder and of every folder below it: games
  // start, folders open and B comes back to them. Returns the games started.
  int walk_all() {
    folder_node* here = browser.cur_dir_node;
    EXPECT_EQ(listed(here), expected_list(here->path, game)) << here->path;
    int started = 0;
    for (int i = 0; i < here->count; ++i) {
      const file_entry* e = selected_at(i);
      SCOPED_TRACE(std::string(here->path) + "/" + e->file_name);
      if (e->file_type == FILE_TYPE_FOLDER) {
        enter(i);
        EXPECT_EQ(browser.cur_dir_node->parent, here);
        EXPECT_EQ(std::string(browser.cur_dir_node->path),
                  std::string(here->path) + "/" + e->file_name);
        started += walk_all();
        EXPECT_EQ(browser_page.onkey(KEY_B, 1), 0);
        EXPECT_EQ(browser.cur_dir_node, here);
        EXPECT_EQ(here->sel_index, i);
      } else {
        expect_starts(i);
        ++started;
        EXPECT_EQ(browser.cur_dir_node, here);
      }
    }
    return started;
  }

  zr::test::StagedCard card;
};

TEST_F(BrowserCard, HostileNamesStartWithExactlyTheirOwnPathAndRunNothingElse) {
  const std::string g = card.games();
  const std::vector<std::string> names = {
      "x$(reboot).nes", "y`reboot`.nes", "q\"$(reboot)\".nes", "'; reboot; '.nes",
      "b\\\".nes", "tail.nes\\", "x\\$(reboot).nes", "new\nline.nes", "$HOME.nes",
      "${IFS}reboot.gb", "%s%n%x.nes", " lead and trail .nes ", "-rf.nes", "*.nes",
      "semi;colon&amp|pipe>.nes", "tab\there.sfc", "\xff\xfe.nes", "!bang! ~tilde.nes",
      "a\\nb.nes", std::string(251, 'A') + ".nes", "x$(reboot).txt",
      // Drawn cut and with one '?' a character; started by their own bytes.
      "Pok\xC3\xA9mon \xF0\x9F\x98\x80 Adventure - The Long Road (Europe) (En,Fr,De) (Rev 1).gba",
      "bad \xC3( \xE2\x82 sequences.nes"};
  for (const std::string& n : names) ASSERT_TRUE(write_file(g + "/" + n, "")) << n;
  // The quote that would end the argument and a command, across a folder
  // "a\"; rm -rf " and a file "sdcard; \".nes" in it.
  ASSERT_TRUE(write_file(g + "/a\"; rm -rf /sdcard; \".nes", ""));
  ASSERT_TRUE(write_file(g + "/folder.nes/in.nes", ""));
  // A pipe with a game's name: the scan never opens it, so never blocks.
  ASSERT_EQ(mkfifo((g + "/pipe.nes").c_str(), 0644), 0);
  // Links: to their own folder, to themselves, up; never followed.
  ASSERT_EQ(symlink(".", (g + "/loop.nes").c_str()), 0);
  ASSERT_EQ(symlink("self.gb", (g + "/self.gb").c_str()), 0);
  ASSERT_TRUE(zr::test::make_dirs(g + "/links"));
  ASSERT_EQ(symlink("..", (g + "/links/up").c_str()), 0);
  ASSERT_EQ(symlink("..", (g + "/links/up.nes").c_str()), 0);
  // A locked folder: empty to anyone but root.
  ASSERT_TRUE(write_file(g + "/locked/l.nes", ""));
  ASSERT_EQ(chmod((g + "/locked").c_str(), 0), 0);

  open(g);
  ASSERT_NE(browser.cur_dir_node, nullptr);
  const int started = walk_all();
  // 22 games by name, the pipe and two links; three in the folders below,
  // and l.nes when the locked folder can be read.
  const bool root = geteuid() == 0;
  EXPECT_EQ(started, 22 + 3 + 3 + (root ? 1 : 0));
  chmod((g + "/locked").c_str(), 0755);
}

TEST_F(BrowserCard, TenThousandGamesInOneFolderListInDirectoryOrderAndStart) {
  const std::string many = card.games() + "/many";
  ASSERT_TRUE(zr::test::make_dirs(many));
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "g%05d.nes", i);
    ASSERT_TRUE(write_file(many + "/" + name, ""));
  }
  ASSERT_TRUE(write_file(many + "/notes.txt", ""));
  open(many);
  ASSERT_EQ(browser.cur_dir_node->count, 10000);
  EXPECT_EQ(listed(browser.cur_dir_node), expected_list(many, game));
  // LEFT from the first line goes to the first of the last page.
  EXPECT_EQ(browser_page.onkey(KEY_LEFT, 1), 0);
  EXPECT_EQ(browser.cur_dir_node->sel_index, 9990);
  for (int i : {0, 1, 997, 1994, 4999, 7777, 9990, 9998, 9999}) expect_starts(i);
}

TEST_F(BrowserCard, NestingPastThePathBuffersIsRefusedByNameAndPastTheSystemLimitIsEmpty) {
  const std::string base = card.games() + "/deep";
  ASSERT_TRUE(make_deep(base, 22));
  // Two games at the second level, where the path fits: with 100 '$' the
  // command fits as well; with 251 it does not, once each '$' is escaped.
  const std::string second = base + "/" + std::string(kLevelBytes, 'd') + "/" +
                             std::string(kLevelBytes, 'd');
  ASSERT_TRUE(write_file(second + "/" + std::string(100, '$') + ".nes", ""));
  ASSERT_TRUE(write_file(second + "/" + std::string(251, '$') + ".nes", ""));
  char cmd[4096];
  const std::size_t fixed = static_cast<std::size_t>(format_game_command(cmd, sizeof cmd, ""));

  open(base);
  // Down as far as folders can be read: past the system's limit one cannot,
  // and shows an empty list.
  int depth = 0;
  while (browser.cur_dir_node->count > 0 &&
         browser.cur_dir_node->head->file_type == FILE_TYPE_FOLDER) {
    const std::string out = enter(0);
    ASSERT_NE(out.find("enter_folder,323\n"), std::string::npos);
    ++depth;
    if (std::strlen(browser.cur_dir_node->path) >= PATH_MAX) {
      EXPECT_NE(out.find("open " + std::string(browser.cur_dir_node->path) +
                         " error1: File name too long\n"),
                std::string::npos);
    }
  }
  EXPECT_GE(std::strlen(browser.cur_dir_node->path), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(browser.cur_dir_node->count, 0);
  EXPECT_LT(depth, 22);
  browser_page.onkey(KEY_B, 1);
  --depth;
  int started = 0, path_refused = 0, command_refused = 0;
  for (; depth >= 1; --depth) {
    SCOPED_TRACE(depth);
    const folder_node* here = browser.cur_dir_node;
    ASSERT_GE(here->count, 1);
    for (int i = 0; i < here->count; ++i) {
      const file_entry* e = selected_at(i);
      if (e->file_type != FILE_TYPE_GAME) continue;
      const std::string name = e->file_name;
      const std::string path = std::string(here->path) + "/" + name;
      std::size_t escapes = 0;
      for (char c : path) escapes += c == '$' ? 1 : 0;
      const bool path_fits = path.size() < 768;
      const bool command_fits = fixed + path.size() + escapes < 1024;
      if (path_fits && command_fits) {
        expect_starts(i);
        ++started;
        continue;
      }
      int fds[kInputSlots];
      std::memcpy(fds, kbd_fd, sizeof fds);
      const std::size_t runs = card.runs().size();
      const std::string out = enter(i);
      const std::string why = path_fits ? "command too long" : "path too long";
      EXPECT_NE(out.find("enter_folder,343\n"), std::string::npos);
      EXPECT_NE(out.find(path_fits ? ": command too long (at most 1023 bytes): not started\n"
                                   : ": path too long (at most 767 bytes): not started\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(path), std::string::npos) << "the message names the file";
      EXPECT_EQ(std::string(browser.browser_notice),
                ("Not started, " + why + ": " + name).substr(0, 255));
      EXPECT_EQ(card.runs().size(), runs);
      EXPECT_EQ(std::memcmp(fds, kbd_fd, sizeof fds), 0) << "input devices left as they were";
      EXPECT_EQ(disablekey, 0);
      EXPECT_EQ(browser.cur_dir_node, here);
      EXPECT_EQ(here->sel_index, i);
      ++(path_fits ? command_refused : path_refused);
    }
    browser_page.onkey(KEY_B, 1);
  }
  EXPECT_EQ(browser.cur_dir_node, browser.dir_node);
  // With a temporary folder of the usual length: three levels of g.nes and
  // the 100 '$' start; the 251 '$' and every deeper g.nes are refused.
  EXPECT_GT(started, 1);
  EXPECT_GT(path_refused, 10);
  EXPECT_EQ(command_refused, 1);
  EXPECT_EQ(browser_page.onkey(KEY_B, 1), 1);

  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  empty_at(fd);
  ::close(fd);
}

TEST_F(BrowserCard, GameStartClosesWhatTheGameNeedsAndRestoresItWithoutItsKeys) {
  const std::string g = card.games();
  ASSERT_TRUE(zr::test::make_dirs(card.images()));
  zr::test::write_planes_png(card.images() + "background.png",
                             zr::test::make_planes(1280, 720, false), {2, 8});
  ASSERT_TRUE(write_file(g + "/Rally.nes", ""));
  ASSERT_TRUE(write_file(g + "/The Vantorel Cup.nes", ""));
  ASSERT_TRUE(write_file(g + "/Zebra.nes", ""));
  // The first input node a FIFO this test keeps open at both ends, so what
  // the front end "presses" waits there for the launcher.
  ASSERT_TRUE(zr::test::make_dirs(card.root().at("/dev/input")));
  ASSERT_EQ(mkfifo(card.input_node().c_str(), 0644), 0);
  const int keys = ::open(card.input_node().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keys, 0);
  keyboard_init();
  ASSERT_GE(kbd_fd[0], 0);
  EXPECT_EQ(kbd_fd[1], -1);

  open(g);
  int rally = -1, vantorel = -1;
  for (int i = 0; i < browser.cur_dir_node->count; ++i) {
    const std::string n = selected_at(i)->file_name;
    if (n == "Rally.nes") rally = i;
    if (n == "The Vantorel Cup.nes") vantorel = i;
  }
  ASSERT_GE(rally, 0);
  ASSERT_GE(vantorel, 0);
  browser.cur_dir_node->sel_index = rally;
  auto render = [] {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr no_preview;
    browser_page.onrender();
    return std::vector<uint32_t>(g_fb.buffer, g_fb.buffer + 1280 * 720);
  };
  const auto before = render();
  folder_node* node = browser.cur_dir_node;

  const std::string path = g + "/Rally.nes";
  std::vector<char> cmd(1024);
  ASSERT_GT(format_game_command(cmd.data(), cmd.size(), path.c_str()), 0);
  const std::string out = enter(rally);
  std::size_t at = 0;
  for (const std::string& line : {std::string("browser.cpp =586 \n"),
                                  std::string("enter_folder,343\n"),
                                  "enter_folder,428,path=" + path + "\n",
                                  std::string(cmd.data()) + "\n",
                                  std::string(cmd.data()) + "--------------------\n"}) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in " << out;
    at = found + line.size();
  }
  EXPECT_EQ(card.key_modes_in_game(), "0\n");
  EXPECT_EQ(zr::test::read_file(card.key_mode()), "0\n");
  EXPECT_EQ(zr::test::read_file(card.root().at("/proc/sys/vm/drop_caches")), "3\n");
  // The devices are open again, and what was pressed during the game is gone.
  EXPECT_GE(kbd_fd[0], 0);
  pollfd p{keys, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "keys of the game left for the browser";
  EXPECT_EQ(disablekey, 0);
  EXPECT_EQ(browser.filter_type, FILE_TYPE_GAME);
  EXPECT_FALSE(browser.file_list);  // painted at the game's end, before the board's commands
  // The frame and the text came back; the same list, the same line.
  EXPECT_EQ(dd::open_nodes(), 1);
  ASSERT_NE(g_fb.buffer, nullptr);
  EXPECT_EQ(browser.cur_dir_node, node);
  EXPECT_EQ(node->sel_index, rally);
  EXPECT_EQ(render(), before);

  // This title's game runs in the other key mode, set back after it.
  expect_starts(vantorel);
  EXPECT_EQ(card.key_modes_in_game(), "0\n3\n");
  EXPECT_EQ(zr::test::read_file(card.key_mode()), "0\n");
  EXPECT_FALSE(browser.local_game_vantorel);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  ::close(keys);
}

TEST_F(BrowserCard, NamesThatHoldControlBytesCannotForgeLogLinesAndStartAsTheyAre) {
  const std::string g = card.games();
  const std::string evil = "evil\nenter_folder,428,path=fake\x1b[2J.nes";
  const std::string shown = "evil\\nenter_folder,428,path=fake\\x1b[2J.nes";
  const std::string other = "cr\rback\\x41\x7f.gb";
  ASSERT_TRUE(write_file(g + "/" + evil, ""));
  ASSERT_TRUE(write_file(g + "/" + other, ""));
  ASSERT_TRUE(zr::test::make_dirs(g + "/sub\n"));

  std::string out, err;
  {
    zr::test::CaptureStdout captured;
    zr::test::CaptureStderr no_preview;
    browser_page.init(g.c_str());
    ASSERT_EQ(browser.cur_dir_node->count, 3);
    for (const std::string& name : {evil, other}) {
      browser.cur_dir_node->sel_index = index_of(name);
      ASSERT_GE(browser.cur_dir_node->sel_index, 0);
      browser.file_list = true;
      browser_page.onrender();  // the preview's lookup is logged
      browser_page.onkey(KEY_A, 1);
    }
    // Gone since the scan: the folder cannot be opened, and says so.
    browser.cur_dir_node->sel_index = index_of("sub\n");
    ::rmdir((g + "/sub\n").c_str());
    browser_page.onkey(KEY_A, 1);
    out = captured.text();
    err = no_preview.text();
  }
  // The missing previews are reported with the same escapes.
  EXPECT_EQ(err.find_first_of("\r\x1b\x7f"), std::string::npos) << err;
  EXPECT_NE(err.find("load_image [" + card.root().at("/usr/share/game/") +
                     "evil\\nenter_folder,428,path=fake\\x1b[2J.png] failed\n"),
            std::string::npos)
      << err;
  const auto runs = card.runs();
  ASSERT_EQ(runs.size(), 2u) << out;
  std::vector<std::string> want = card.front_args();
  want.push_back(g + "/" + evil);
  EXPECT_EQ(runs[0], want) << "the front end gets the name's own bytes";
  want.back() = g + "/" + other;
  EXPECT_EQ(runs[1], want);
  ASSERT_NE(browser.cur_dir_node, browser.dir_node);
  EXPECT_EQ(std::string(browser.cur_dir_node->path), g + "/sub\n");

  // Nothing drives the terminal, and every line is one of the browser's.
  EXPECT_EQ(out.find_first_of("\r\x1b\x7f"), std::string::npos) << out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  std::vector<std::string> started;
  for (const std::string& line : lines) {
    EXPECT_NE(line.rfind("enter_folder,428,path=fake", 0), 0u) << "a forged line: " << line;
    if (line.rfind("enter_folder,428,path=", 0) == 0) started.push_back(line);
  }
  EXPECT_EQ(started, (std::vector<std::string>{
                         "enter_folder,428,path=" + g + "/" + shown,
                         "enter_folder,428,path=" + g + "/cr\\rback\\\\x41\\x7f.gb"}));
  EXPECT_NE(out.find("\nopen " + g + "/sub\\n error1: No such file or directory\n"), std::string::npos) << out;
  // The preview's lookup, and the command before and after the game.
  const std::string lookup = card.root().at("/usr/share/game/") +
                             "evil\\nenter_folder,428,path=fake\\x1b[2J.png";
  const std::string line = "path=" + lookup + ",str_len=" + std::to_string(evil.size());
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << out;
  std::vector<char> cmd(1024);
  ASSERT_GT(format_game_command(cmd.data(), cmd.size(), (g + "/" + evil).c_str()), 0);
  const std::string command = zr::log_text(cmd.data());
  EXPECT_NE(command.find(shown), std::string::npos) << command;
  EXPECT_NE(out.find("\n" + command + "\n" + command + "--------------------\n"), std::string::npos)
      << out;
}

TEST_F(BrowserCard, PreviewPageTakesTheListsKeysFollowsTheSelectionAndComesBackAfterAGame) {
  const std::string list = card.local_games();
  ASSERT_TRUE(zr::test::make_dirs(card.images()));
  const zr::test::Planes picture = zr::test::make_planes(1280, 720, false);
  zr::test::write_jpeg(card.images() + "local_games_prev.jpg", picture);
  zr::test::write_jpeg(card.images() + "vantorel_prev.jpg", picture, true);
  ASSERT_TRUE(write_file(list + "/Rally.nes", ""));
  ASSERT_TRUE(write_file(list + "/The Vantorel Cup.nes", ""));
  ASSERT_TRUE(write_file(list + "/More/Inner.nes", ""));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(write_file(list + "/t0" + std::to_string(i) + ".nes", ""));
  open(list);
  ASSERT_TRUE(browser.local_games);
  ASSERT_EQ(browser.cur_dir_node->count, 13);
  const int rally = index_of("Rally.nes"), vantorel = index_of("The Vantorel Cup.nes");
  ASSERT_EQ(index_of("More"), 0);
  auto key = [](uint16_t code, int32_t value = 1) {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr no_picture;
    EXPECT_EQ(browser_page.onkey(code, value), 0);
  };
  // Each title's preview as BTN_TL opens it from the list, and where RIGHT
  // and LEFT take the list from the Vantorel title.
  auto preview_from_list = [&](int i) {
    browser.cur_dir_node->sel_index = i;
    key(BTN_TL);
    const auto shown = screen();
    key(KEY_B);
    return shown;
  };
  const auto common = preview_from_list(rally), vantorel_page = preview_from_list(vantorel);
  ASSERT_NE(common, vantorel_page);
  int after_right = 0, after_left = 0;
  for (const auto& [code, to] : {std::pair<uint16_t, int*>{KEY_RIGHT, &after_right},
                                 std::pair<uint16_t, int*>{KEY_LEFT, &after_left}}) {
    browser.cur_dir_node->sel_index = vantorel;
    key(code);
    *to = browser.cur_dir_node->sel_index;
  }
  ASSERT_FALSE(browser.local_games_isSecondpage);

  // On the preview, pressed and held steps go from Rally round to the
  // Vantorel title, the preview showing each entry's picture as it goes.
  browser.cur_dir_node->sel_index = rally;
  key(BTN_TL);
  screen();
  for (int step = 0; browser.cur_dir_node->sel_index != vantorel; ++step) {
    ASSERT_LT(step, 13);
    key(KEY_DOWN, step % 2 ? 2 : 1);
    EXPECT_TRUE(browser.local_games_isSecondpage);
    EXPECT_TRUE(browser.file_list) << "the preview is drawn again";
    const bool on_vantorel = browser.cur_dir_node->sel_index == vantorel;
    EXPECT_EQ(browser.local_game_vantorel, on_vantorel);
    EXPECT_EQ(screen(), on_vantorel ? vantorel_page : common) << browser.cur_dir_node->sel_index;
  }
  for (const auto& [code, to] : {std::pair<uint16_t, int>{KEY_RIGHT, after_right},
                                 std::pair<uint16_t, int>{KEY_LEFT, after_left}}) {
    browser.cur_dir_node->sel_index = vantorel;
    key(code, code == KEY_LEFT ? 2 : 1);
    EXPECT_EQ(browser.cur_dir_node->sel_index, to) << code;
    EXPECT_TRUE(browser.local_games_isSecondpage);
    EXPECT_EQ(screen(), common);
  }

  // A starts the selected game; after it the preview is back, for that game.
  for (const int game : {rally, vantorel}) {
    SCOPED_TRACE(game);
    while (browser.cur_dir_node->sel_index != game) key(KEY_UP);
    const std::size_t before = card.runs().size();
    key(KEY_A);
    const auto runs = card.runs();
    ASSERT_EQ(runs.size(), before + 1);
    std::vector<std::string> want = card.front_args();
    want.push_back(list + "/" + selected_entry(browser.cur_dir_node)->file_name);
    EXPECT_EQ(runs.back(), want);
    EXPECT_TRUE(browser.local_games_isSecondpage);
    EXPECT_FALSE(browser.file_list);
    EXPECT_EQ(screen(), game == vantorel ? vantorel_page : common);
  }
  EXPECT_EQ(card.key_modes_in_game(), "0\n3\n") << "the Vantorel game ran in its key mode";
  EXPECT_EQ(zr::test::read_file(card.key_mode()), "0\n");

  // A on the folder opens it under the preview; B shows its list, and B again
  // goes up with the folder selected.
  while (browser.cur_dir_node->sel_index != 0) key(KEY_UP);
  folder_node* top = browser.cur_dir_node;
  key(KEY_A);
  ASSERT_NE(browser.cur_dir_node, top);
  EXPECT_EQ(std::string(browser.cur_dir_node->path), list + "/More");
  EXPECT_TRUE(browser.local_games_isSecondpage);
  EXPECT_EQ(screen(), common);
  key(KEY_B);
  EXPECT_FALSE(browser.local_games_isSecondpage);
  EXPECT_NE(browser.cur_dir_node, top);
  key(KEY_B);
  EXPECT_EQ(browser.cur_dir_node, top);
  EXPECT_EQ(top->sel_index, 0);
  EXPECT_EQ(card.runs().size(), 2u);
}

}  // namespace
