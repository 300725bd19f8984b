// The browser's folder model: one scanned folder is a node holding a list of
// its sub-folders and game files; the nodes entered form a chain from the root.
#pragma once

#include <cstdint>

#include "pages/browser.h"

enum : int32_t {
  FILE_TYPE_FOLDER = 0,
  FILE_TYPE_GAME = 2,
  FILE_TYPE_OTHER = 6,
};

struct file_entry {
  file_entry* prev;
  file_entry* next;
  char* file_name;    // the bare name, with its terminator and one spare zero byte
  int32_t file_type;  // FILE_TYPE_*
};

struct folder_node {
  folder_node* parent;  // the node this one was entered from; null for the root
  folder_node* child;   // the node entered from this one; null while deepest
  file_entry* head;     // sub-folders first, then files, each in directory order
  char* path;           // absolute path, length + 2 zero-filled bytes
  int32_t count;
  int32_t sel_index;
};

// The root and current nodes and the filter are fields of the browser's
// record (pages/browser.h).

// Fifteen extensions, 10 bytes a row.
extern const char game_file_ext_name[15][10];

// FILE_TYPE_GAME when the name's suffix from its last '.' begins with one of
// the extensions in any letter case, else FILE_TYPE_OTHER.
int32_t check_file_type(const char* name);

// Fills the empty list of `node` from the folder at its path: sub-folders
// (not "." or "..") and then the files `filter_type` keeps (the record's
// field of that name says which). Links are
// not followed, so a link is a file. An entry whose status cannot be read, and
// what comes after memory runs out, are left out with a message; the list
// holds only what was read. Leaves the working directory at the folder's
// parent, as ever.
void get_file_list(folder_node* node, int32_t filter_type);
// A scanned node for `path` keeping the files `filter_type` keeps; null
// (after a message) when memory runs out.
folder_node* new_dir_node(const char* path, int32_t filter_type);
// Releases `node` and every node below it, and unlinks it from its parent.
void free_file_list(folder_node* node);
// Releases `node` alone (not its child) and returns its parent.
folder_node* free_dir_node(folder_node* node);
// Scans the root with the record's filter and makes it current (dir_node,
// cur_dir_node).
void file_list_init(const char* path, browser_state& state);
void file_list_deinit(browser_state& state);

// The list keeps game files only.
inline void games_only(browser_state& state) { state.filter_type = FILE_TYPE_GAME; }
// The selected entry of `node`, or null.
file_entry* selected_entry(const folder_node* node);
