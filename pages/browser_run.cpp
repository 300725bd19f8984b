#include "pages/browser_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/log_text.h"
#include "base/sys_path.h"
#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/outside_program.h"
#include "pages/page.h"

namespace {

constexpr std::size_t kPathBytes = 768;
constexpr std::size_t kCommandBytes = 1024;

// The reason first: a long name is cut at the end, the reason never.
void notice(browser_state& state, const char* what, const char* name) {
  std::snprintf(state.browser_notice, sizeof state.browser_notice, "%s: %s", what, name);
}

void open_folder(browser_state& state, folder_node* node, const file_entry* e) {
  std::printf("%s,%d\n", "enter_folder", 323);
  const std::size_t bytes = std::strlen(node->path) + std::strlen(e->file_name) + 2;
  char* path = new (std::nothrow) char[bytes]();
  folder_node* sub = nullptr;
  if (path) {
    std::snprintf(path, bytes, "%s/%s", node->path, e->file_name);
    sub = new_dir_node(path, state.filter_type);
    delete[] path;
  }
  if (!sub) {
    std::printf("enter_folder: %s/%s: out of memory: not opened\n",
                zr::log_text(node->path).c_str(), zr::log_text(e->file_name).c_str());
    notice(state, "Not opened, out of memory", e->file_name);
    return;
  }
  // Only ever called on the deepest node; a chain below it would be lost.
  free_file_list(node->child);
  node->child = sub;
  sub->parent = node;
  state.cur_dir_node = sub;
}

void start_game(browser_state& state, folder_node* node, const file_entry* e) {
  std::printf("%s,%d\n", "enter_folder", 343);
  // Both texts are made before anything stops: a cut path or command names
  // another file, or runs another command, so neither may ever run.
  char path[kPathBytes] = {};
  const int plen = std::snprintf(path, sizeof path, "%s/%s", node->path, e->file_name);
  if (plen < 0 || static_cast<std::size_t>(plen) >= sizeof path) {
    std::printf("enter_folder: %s/%s: path too long (at most %zu bytes): not started\n",
                zr::log_text(node->path).c_str(), zr::log_text(e->file_name).c_str(),
                sizeof path - 1);
    notice(state, "Not started, path too long", e->file_name);
    return;
  }
  char cmd[kCommandBytes] = {};
  if (format_game_command(cmd, sizeof cmd, path) < 0) {
    std::printf("enter_folder: %s: command too long (at most %zu bytes): not started\n",
                zr::log_text(path).c_str(), sizeof cmd - 1);
    notice(state, "Not started, command too long", e->file_name);
    return;
  }

  std::printf("%s,%d,path=%s\n", "enter_folder", 428, zr::log_text(path).c_str());
  const std::string shown = zr::log_text(cmd);
  // This title's game reads the keys in the board's other key mode.
  const bool vantorel = title_in(e->file_name, kVantorelTitle);
  run_outside_program({
      .command = cmd,
      .other_key_mode = vantorel,
      .before =
          [&state, &shown, vantorel] {
            if (vantorel) mark_vantorel(state, true);
            // The log gets the names escaped; the command keeps their bytes.
            std::printf("%s\n", shown.c_str());
            std::fflush(stdout);
          },
      .ended =
          [&state, &shown] {
            std::printf("%s--------------------\n", shown.c_str());
            // The screen back draws the list whole.
            games_only(state);
            redraw(state);
          },
      .restore =
          [&state] {
            if (state.local_game_vantorel) {
              mark_vantorel(state, false);
              run_shell("echo 0 > " + zr::sys_path(kKeyModeControl));
            }
            // Before the screen comes back: the preview shows the game again.
            preview_follows_selection(state);
          },
  });
}

}  // namespace

int format_game_command(char* out, std::size_t cap, const char* path) {
  // Within double quotes the shell gives only these four a meaning; a
  // backslash before each takes it away. A newline stays as it is: "\"
  // before it would join the lines.
  std::string quoted;
  for (const char* p = path; *p; ++p) {
    if (*p == '"' || *p == '$' || *p == '`' || *p == '\\') quoted += '\\';
    quoted += *p;
  }
  const int n = std::snprintf(out, cap, "%s -y 12 -c  %s -L %s \"%s\"",
                              zr::sys_path("/usr/bin/retroarch").c_str(),
                              zr::sys_path("/usr/share/lib/qvz66.cfg").c_str(),
                              zr::sys_path("/usr/share/lib/nestopia_libretro.so").c_str(),
                              quoted.c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= cap) {
    if (cap) out[0] = '\0';
    return -1;
  }
  return n;
}

void enter_folder(folder_node* node, browser_state& state) {
  clear_notice(state);
  const file_entry* e = selected_entry(node);
  if (!e) return;
  if (e->file_type == FILE_TYPE_FOLDER) {
    open_folder(state, node, e);
  } else if (e->file_type == FILE_TYPE_GAME) {
    start_game(state, node, e);
  }
}
