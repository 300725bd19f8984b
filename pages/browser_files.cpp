#include "pages/browser_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/log_text.h"
#include "pages/browser.h"

const char game_file_ext_name[15][10] = {".nes", ".fds", ".bin", ".smd", ".gg",
                                         ".gen", ".sfc", ".smc", ".gba", ".gbc",
                                         ".gb",  ".a26", ".a78", ".A52", ".zip"};

namespace {

struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};
using dir_owner = std::unique_ptr<DIR, dir_closer>;

// A copy of `text` in a zero-filled buffer of its length + 2; null without memory.
char* copy_text(const char* text) {
  const std::size_t len = std::strlen(text);
  char* copy = new (std::nothrow) char[len + 2]();
  if (copy) std::memcpy(copy, text, len);
  return copy;
}

void free_entries(file_entry* e) {
  while (e) {
    file_entry* next = e->next;
    delete[] e->file_name;
    delete e;
    e = next;
  }
}

// Entries in the order they were added.
struct chain {
  file_entry* head = nullptr;
  file_entry* tail = nullptr;
  int32_t count = 0;

  bool append(const char* name, int32_t type) {
    auto* e = new (std::nothrow) file_entry{};
    if (!e) return false;
    e->file_name = copy_text(name);
    if (!e->file_name) {
      delete e;
      return false;
    }
    e->file_type = type;
    e->prev = tail;
    (tail ? tail->next : head) = e;
    tail = e;
    ++count;
    return true;
  }
};

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

}  // namespace

int32_t check_file_type(const char* name) {
  const char* suffix = std::strrchr(name, '.');
  if (!suffix) return FILE_TYPE_OTHER;
  // The suffix holds one '.', its first byte, and every extension begins
  // with one: an extension can only stand at the suffix's start.
  for (const auto& ext : game_file_ext_name) {
    if (strncasecmp(suffix, ext, std::strlen(ext)) == 0) return FILE_TYPE_GAME;
  }
  return FILE_TYPE_OTHER;
}

void get_file_list(folder_node* node, int32_t filter_type) {
  dir_owner dir(opendir(node->path));
  if (!dir) {
    std::printf("open %s error1: %s\n", zr::log_text(node->path).c_str(), std::strerror(errno));
    return;
  }
  // One pass: sub-folders and files are collected apart and joined, which
  // gives the folders-first order of two passes over a folder that cannot
  // change between them. Status is read relative to the open folder, so it
  // never depends on the working directory.
  const int fd = dirfd(dir.get());
  chain folders, files;
  int unreadable = 0;
  bool out_of_memory = false;
  for (;;) {
    errno = 0;
    const dirent* de = readdir(dir.get());
    if (!de) {
      if (errno != 0)
        std::printf("read %s error: %s; the list stops here\n", zr::log_text(node->path).c_str(),
                    std::strerror(errno));
      break;
    }
    const char* name = de->d_name;
    if (is_dot_or_dotdot(name)) continue;
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Neither folder nor file for sure: listing it either way could be wrong.
      ++unreadable;
      continue;
    }
    bool added = true;
    if (S_ISDIR(st.st_mode)) {
      added = folders.append(name, FILE_TYPE_FOLDER);
    } else {
      const int32_t type = check_file_type(name);
      if (filter_type != 0 && type != filter_type) continue;
      added = files.append(name, type);
    }
    if (!added) {
      out_of_memory = true;
      break;
    }
  }
  if (folders.tail) {
    folders.tail->next = files.head;
    if (files.head) files.head->prev = folders.tail;
    node->head = folders.head;
  } else {
    node->head = files.head;
  }
  node->count = folders.count + files.count;
  if (unreadable || out_of_memory) {
    const std::string shown = zr::log_text(node->path);
    if (unreadable)
      std::printf("%s: %d entries left out: status unreadable\n", shown.c_str(), unreadable);
    if (out_of_memory)
      std::printf("%s: out of memory: the list stops after %d entries\n", shown.c_str(),
                  node->count);
  }
  // The scan has always left the working directory at the folder's parent.
  if (chdir(node->path) == 0) {
    [[maybe_unused]] const int up = chdir("..");
  }
}

folder_node* new_dir_node(const char* path, int32_t filter_type) {
  auto* node = new (std::nothrow) folder_node{};
  if (node) node->path = copy_text(path);
  if (!node || !node->path) {
    delete node;
    std::printf("%s: out of memory: not opened\n", zr::log_text(path).c_str());
    return nullptr;
  }
  get_file_list(node, filter_type);
  return node;
}

folder_node* free_dir_node(folder_node* node) {
  if (!node) return nullptr;
  folder_node* parent = node->parent;
  delete[] node->path;
  if (parent) parent->child = nullptr;
  free_entries(node->head);
  delete node;
  return parent;
}

void free_file_list(folder_node* node) {
  if (!node) return;
  // Deepest first, each release unlinking the node from the one above; a
  // loop, since the chain is as deep as the folders the user went into.
  folder_node* deepest = node;
  while (deepest->child) deepest = deepest->child;
  while (deepest != node) deepest = free_dir_node(deepest);
  free_dir_node(node);
}

void file_list_init(const char* path, browser_state& state) {
  file_list_deinit(state);
  state.dir_node = new_dir_node(path, state.filter_type);
  state.cur_dir_node = state.dir_node;
}

void file_list_deinit(browser_state& state) {
  state.cur_dir_node = nullptr;
  free_file_list(state.dir_node);
  state.dir_node = nullptr;
}

file_entry* selected_entry(const folder_node* node) {
  if (!node || node->sel_index < 0) return nullptr;
  file_entry* e = node->head;
  for (int32_t i = 0; e && i < node->sel_index; ++i) e = e->next;
  return e;
}
