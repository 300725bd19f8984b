// The local games browser on a card of any names, folder depths and file
// kinds, made afresh under the staged root for each input, then driven by
// keys. On every step: the list against the folder as readdir gives it, the
// brand of every label, the selection and the chain of folders; the screen
// drawn (labels, marks, preview paths). A game start hands the shell one
// command whose quoted path is exactly the file's, as a strict reading of
// the shell's quoting finds it (and the real shell, for the first unusual
// path of an input), or is refused with a notice when the path or command
// cannot fit.
//
// Input: a flags byte (bit 0: local games list, else SD card), an entry
// count, entries of [kind][depth][length][name bytes], then one byte a key
// (32 at most).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sys_path.h"
#include "drm_double.h"
#include "facade/drawing.h"
#include "host/makers/png_write/png_write.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_shell.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/page.h"

namespace {

namespace fs = std::filesystem;
using listing = std::vector<std::pair<std::string, int>>;

uint32_t now = 1000;
// The real shell runs the first start of an input whose path holds a byte
// other than letters, digits and "._/-" (the strict reading checks them all):
// two programs started for every game would leave little time for inputs.
bool shell_checked;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_browser: %s\n", what);
    std::abort();
  }
}

struct reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

// The folder as the scan must list it: sub-folders, then the games, each in
// readdir order; links are files.
listing expected_list(const std::string& dir) {
  listing folders, files;
  DIR* d = opendir(dir.c_str());
  if (!d) return folders;
  while (const dirent* de = readdir(d)) {
    const std::string n = de->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(n, FILE_TYPE_FOLDER);
    } else if (check_file_type(n.c_str()) == FILE_TYPE_GAME) {
      files.emplace_back(n, FILE_TYPE_GAME);
    }
  }
  closedir(d);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

listing listed(const folder_node* node) {
  listing out;
  for (const file_entry* e = node->head; e; e = e->next) out.emplace_back(e->file_name, e->file_type);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int32_t brand_of(const std::string& label) {
  const std::string text = lower(label);
  for (const auto& title : game_name_brand_r)
    if (text.find(lower(title)) != std::string::npos) return BRAND_R;
  for (const auto& title : game_name_brand_tm)
    if (text.find(lower(title)) != std::string::npos) return BRAND_TM;
  return BRAND_NONE;
}

void check_node(const folder_node* node) {
  check(node->path != nullptr, "a node has its path");
  const listing got = listed(node);
  check(got == expected_list(node->path), "the list is the folder's folders, then its games");
  check(node->count == static_cast<int32_t>(got.size()), "the count is the list's length");
  int number = 1;
  for (const auto& [name, type] : got) {
    char label[256];
    std::snprintf(label, sizeof label, "%02d %s", number++, name.c_str());
    check(check_game_name_brand(label) == brand_of(label), "the label's brand");
  }
}

void check_chain() {
  check(browser.dir_node != nullptr && browser.cur_dir_node != nullptr,
        "an open browser has its nodes");
  check(browser.dir_node->parent == nullptr, "the root has no parent");
  const folder_node* n = browser.dir_node;
  while (n != browser.cur_dir_node) {
    check(n->child != nullptr && n->child->parent == n, "the chain leads to the current node");
    n = n->child;
  }
  check(browser.cur_dir_node->child == nullptr, "the current node is the deepest");
  const int32_t s = browser.cur_dir_node->sel_index, count = browser.cur_dir_node->count;
  check(count > 0 ? s >= 0 && s < count : s == 0 || s == -1, "the selection stays in the list");
}

// The path the command's double quotes hand on, read as the shell reads them;
// false when the text is not one quoted word after `front`.
bool quoted_path(std::string_view cmd, std::string_view front, std::string& out) {
  if (cmd.substr(0, front.size()) != front) return false;
  const std::string_view q = cmd.substr(front.size());
  for (std::size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '\\' && i + 1 < q.size() && std::strchr("$`\"\\\n", q[i + 1])) {
      if (q[i + 1] != '\n') out += q[i + 1];
      ++i;
    } else if (c == '$' || c == '`') {
      return false;
    } else if (c == '"') {
      return i + 1 == q.size();
    } else {
      out += c;
    }
  }
  return false;
}

std::string front_of_command() {
  return zr::sys_path("/usr/bin/retroarch") + " -y 12 -c  " + zr::sys_path("/usr/share/lib/qvz66.cfg") +
         " -L " + zr::sys_path("/usr/share/lib/nestopia_libretro.so") + " \"";
}

bool is_restore(const std::string& cmd) {
  const std::string key_mode = zr::sys_path("/sys/devices/platform/usb_control/key_mode");
  return cmd == "echo 0 > " + key_mode || cmd == "echo 3 > " + key_mode || cmd == "sync &" ||
         cmd == "echo 3 > " + zr::sys_path("/proc/sys/vm/drop_caches");
}

// What the staged front end found as its arguments when the real shell ran `cmd`.
std::string run_front_end(const std::string& cmd) {
  const std::string log = zr::fuzz::root() + "/front_end.arg";
  ::unlink(log.c_str());
  check(zr::fuzz::run_in_shell(cmd) == 0, "the shell runs the front end");
  std::ifstream in(log, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void check_game_start(const folder_node* node, const std::string& name, int32_t sel) {
  const std::string path = std::string(node->path) + "/" + name;
  const std::string front = front_of_command();
  std::vector<std::string> games;
  for (const std::string& cmd : zr::fuzz::shell_commands()) {
    if (cmd.rfind(zr::sys_path("/usr/bin/retroarch"), 0) == 0) {
      games.push_back(cmd);
    } else {
      check(is_restore(cmd), "only the front end and the restore commands are run");
    }
  }
  // Lengths the quoting may take: none of its escapes, or every byte escaped.
  const bool must_fit = path.size() < 768 && front.size() + 2 * path.size() + 1 < 1024;
  const bool cannot_fit = path.size() >= 768 || front.size() + path.size() + 1 >= 1024;
  if (games.empty()) {
    check(!must_fit, "a game whose command fits is started");
    check(browser.browser_notice[0] != '\0', "a refused game says why");
    return;
  }
  check(!cannot_fit, "a game whose command cannot fit is refused");
  check(games.size() == 1, "one start runs the front end once");
  std::string got;
  check(quoted_path(games[0], front, got), "the command is the front end and one quoted word");
  check(got == path, "the quoted word is exactly the file's path");
  const bool plain = path.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-") ==
                     std::string::npos;
  if (!shell_checked && !plain) {
    shell_checked = true;
    check(run_front_end(games[0]) == "7\n" + path, "the shell hands the front end exactly the path");
  }
  check(browser.cur_dir_node == node && node->sel_index == sel,
        "the browser is as it was after the game");
  check(disablekey == 0, "keys are taken again after the game");
}

void make_entry(const std::string& dir, int kind, const std::string& name, std::vector<std::string>& folders) {
  const std::string path = dir + "/" + name;
  switch (kind) {
    case 0:
      if (::mkdir(path.c_str(), 0755) == 0) folders.push_back(path);
      break;
    case 1: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      break;
    }
    case 2:
    case 3:
      // A link to a folder, and one to nothing.
      if (::symlink(kind == 2 ? "." : "nowhere", path.c_str()) != 0) return;
      break;
    default:
      ::mkfifo(path.c_str(), 0644);
      break;
  }
}

// The card: entries placed at a depth of the folders made so far.
void stage_card(reader& in, const std::string& top) {
  static const char* const kSuffix[] = {"", ".nes", ".GBA", ".zip", ".txt", ".gb", ".a52"};
  std::vector<std::string> stack = {top};
  const int entries = in.byte() % 24;
  for (int i = 0; i < entries && in.more(); ++i) {
    const uint8_t kind = in.byte();
    const std::size_t depth = in.byte() % stack.size();
    const std::size_t len = in.byte();
    std::string name;
    for (std::size_t k = 0; k < len && in.more(); ++k) {
      const char c = static_cast<char>(in.byte());
      name += c == '/' || c == '\0' ? '_' : c;
    }
    name += kSuffix[(kind / 5) % 7];
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    if (name.size() > 255) name.resize(255);
    stack.resize(depth + 1);
    make_entry(stack.back(), kind % 5, name, stack);
  }
}

}  // namespace

uint32_t GetTickCount() { return now; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& root = zr::fuzz::root();
  zr::drmdouble::reset();
  zr::drmdouble::configure(zr::drmdouble::single_output({{320, 240, 60}}));
  if (initfb() != 0) std::abort();
  init_text(getframe());
  // Small pictures where the browser looks for its own.
  const std::string images = root + "/usr/share/zirurez/res/images/";
  fs::create_directories(images);
  std::vector<unsigned char> rows(16 * 8 * 4, 0x80);
  zr::pngwrite::PngPicture pic;
  pic.width = 16;
  pic.height = 8;
  pic.color_type = 6;
  pic.rows = rows.data();
  pic.stride = 16 * 4;
  for (const char* name : {"local_games_bg.jpg", "background.png", "list_sel.png", "brand_r_0.png",
                           "brand_r_1.png", "brand_tm_0.png", "brand_tm_1.png", "local_games_prev.jpg",
                           "vantorel_prev.jpg"})
    if (!zr::pngwrite::write_png_file(images + name, pic)) std::abort();
  // The front end writes down how many arguments it got and the game's.
  fs::create_directories(root + "/usr/bin");
  const std::string front = root + "/usr/bin/retroarch";
  std::ofstream(front) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$7\" > '" << root << "/front_end.arg'\n";
  ::chmod(front.c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The double keeps every call for tests to read; an input needs none of it.
  zr::drmdouble::clear_calls();
  reader in{data, size};
  const bool local = in.byte() & 1;
  const std::string top = zr::sys_path(local ? "/sdcard/games_list" : "/sdcard/game");
  std::error_code ec;
  fs::remove_all(zr::sys_path("/sdcard"), ec);
  fs::create_directories(top);
  stage_card(in, top);
  now = 1000;
  shell_checked = false;

  browser_page.init(top.c_str());
  check(browser.local_games == local, "the mode follows the folder");
  check_chain();
  check_node(browser.cur_dir_node);
  browser_page.onrender();

  static const uint16_t kCodes[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
                                    KEY_A,  KEY_B,    BTN_TL,   BTN_SOUTH};
  static const int32_t kValues[] = {1, 1, 2, 0};
  // A few dozen keys an input: long inputs would spend the time drawing.
  for (int step = 0; step < 32 && in.more(); ++step) {
    const uint8_t b = in.byte();
    const uint16_t code = kCodes[b & 7];
    const int32_t value = kValues[(b >> 3) & 3];
    now += ((b >> 5) & 7) * 1000u;

    folder_node* node = browser.cur_dir_node;
    const int32_t sel = node->sel_index;
    const bool preview = browser.local_games && browser.local_games_isSecondpage;
    const file_entry* e = selected_entry(node);
    const std::string name = e ? e->file_name : "";
    const int32_t type = e ? e->file_type : -1;
    zr::fuzz::shell_commands().clear();

    const int r = browser_page.onkey(code, value);

    // A does on the preview what it does on the list.
    const bool enter = code == KEY_A && value == 1;
    if (enter && type == FILE_TYPE_GAME) {
      check_game_start(node, name, sel);
    } else {
      check(zr::fuzz::shell_commands().empty(), "only a game start runs commands");
    }
    if (r == 1) {
      check(code == KEY_B && value == 1 && !preview && node->parent == nullptr,
            "only back at the top finishes the page");
      break;
    }
    check_chain();
    if (enter && type == FILE_TYPE_FOLDER) {
      check(browser.cur_dir_node != node && browser.cur_dir_node->parent == node,
            "a folder opens below");
      check(std::string(browser.cur_dir_node->path) == std::string(node->path) + "/" + name,
            "the folder's path is its parent's and its name");
      check(browser.cur_dir_node->sel_index == 0, "a folder opens at its first line");
      check_node(browser.cur_dir_node);
    }
    browser_page.onrender();
    check(!browser.file_list, "a render leaves the screen current");
  }
  browser_page.deinit();
  check(browser.dir_node == nullptr && browser.cur_dir_node == nullptr,
        "closing releases every node");
  return 0;
}
