#include "tests/pages/browser_fixture.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "facade/drawing.h"
#include "pages/outside_program.h"
#include "pages/page.h"

namespace zr::test {

// Tests set this value to move the clock that `GetTickCount` reports.
uint32_t fake_now;

std::vector<std::string> readdir_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* de = readdir(d)) {
    const std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// Gives the entries in the order the browser linked them from `head`, so order matters when this
// is compared.
std::vector<std::pair<std::string, int>> listed(const folder_node* node) {
  std::vector<std::pair<std::string, int>> out;
  if (!node) return out;
  for (const file_entry* e = node->head; e; e = e->next) out.emplace_back(e->file_name, e->file_type);
  return out;
}

// Builds the expected list from disk: folders first, then the files `keep` accepts, both in
// `readdir` order. Names `lstat` cannot read are skipped. A link to a folder counts as a file,
// since `lstat` does not follow links.
std::vector<std::pair<std::string, int>> expected_list(
    const std::string& dir, const std::function<bool(const std::string&)>& keep) {
  std::vector<std::pair<std::string, int>> folders, files;
  for (const std::string& n : readdir_names(dir)) {
    struct stat st;
    if (lstat((dir + "/" + n).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(n, FILE_TYPE_FOLDER);
    } else if (keep(n)) {
      files.emplace_back(n, check_file_type(n.c_str()));
    }
  }
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

namespace {

bool write_script(const std::string& path, const std::string& body) {
  return write_file(path, "#!/bin/sh\n" + body) && chmod(path.c_str(), 0755) == 0;
}

}  // namespace

StagedCard::StagedCard() {
  const std::string log = root_.at("/retroarch.log");
  // The script writes the argument count, then each argument, each ended by a NUL. Arguments
  // holding spaces stay whole, so `"a b" c` is logged as `2\0a b\0c\0`.
  write_script(root_.at("/usr/bin/retroarch"),
               "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> '" +
                   log + "'\n"
                   "cat '" + key_mode() + "' >> '" + root_.at("/key_mode_in_game.log") + "'\n"
                   "if [ -p '" + input_node() + "' ]; then\n"
                   "  printf 'pressed-in-game.pressed-in-game.' > '" + input_node() + "'\n"
                   "fi\n");
  write_file(root_.at("/usr/share/lib/qvz66.cfg"), "");
  write_file(root_.at("/usr/share/lib/nestopia_libretro.so"), "");
  write_file(key_mode(), "0\n");
  write_file(root_.at("/proc/sys/vm/drop_caches"), "");
  make_dirs(games());
  const std::string bin = root_.at("/bin");
  for (const char* cmd : {"reboot", "rm", "touch"})
    write_script(bin + "/" + cmd, std::string("echo \"") + cmd + " $*\" >> '" + marker() + "'\n");
  const char* old = std::getenv("PATH");
  // `bin` is put ahead of the old `PATH` so the logging `reboot`, `rm` and `touch` scripts are run
  // instead of the system commands.
  path_.emplace("PATH", bin + ":" + (old ? old : "/usr/bin:/bin"));
  // The browser on its own: after a game the screen is its own, as the
  // launcher gives it back when the browser has the keys.
  set_screen_back([] {
    browser_page.onrender();
    displayframe();
  });
}

// Clears the hook set in the constructor, so nothing calls it once this card is gone.
StagedCard::~StagedCard() { set_screen_back(nullptr); }

std::vector<std::vector<std::string>> StagedCard::runs() const {
  const std::string text = read_file(root_.at("/retroarch.log"));
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::vector<std::string>> out;
  // Each run is a count followed by that many fields. A run cut short keeps only the fields
  // present, so `3\0-L\0x\0` gives `{"-L","x"}`.
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t n = std::stoul(fields[i++]);
    out.emplace_back(fields.begin() + static_cast<long>(i),
                     fields.begin() + static_cast<long>(std::min(fields.size(), i + n)));
    i += n;
  }
  return out;
}

std::vector<std::string> StagedCard::front_args() const {
  return {"-y", "12", "-c", root_.at("/usr/share/lib/qvz66.cfg"), "-L",
          root_.at("/usr/share/lib/nestopia_libretro.so")};
}

// Returns nullopt if `fork` fails, if the privilege drop fails, or if `reach` cannot be read and
// entered. It returns -1 if the child did not exit normally. A check that itself returns 125 also
// reads as nullopt.
std::optional<int> as_unprivileged(const std::string& reach, const std::function<int()>& check) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  // Flushing before `fork` keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(125);
    if (access(reach.c_str(), R_OK | X_OK) != 0) _exit(125);
    const int rc = check();
    // `_exit` skips the stdio flush, so the check's output is flushed here first.
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == 125) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace zr::test

// The browser's hold is measured on the test's clock.
uint32_t GetTickCount() { return zr::test::fake_now; }
