// The browser's enter action: into the selected sub-folder, or the selected
// game started in the emulator front end with the launcher restored after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/browser_files.h"

// The title whose game needs the board's key mode while it runs, and whose
// preview has a picture of its own.
inline constexpr char kVantorelTitle[] = "Vantorel";
// The browser's record (pages/browser.h) holds whether the game started, or
// previewed, is that title's (local_game_vantorel) and why the last enter
// action did nothing (browser_notice).

// The emulator command for the game at `path` in `out` (`cap` bytes): the
// path stands within double quotes with '"', '$', '`' and '\' escaped, so the
// shell hands every byte of it on as one argument. Its length, or -1 when the
// command does not fit (nothing cut is ever left in `out` then).
int format_game_command(char* out, std::size_t cap, const char* path);

// Opens the selected sub-folder of `node` below it, or starts the selected
// game. A game whose path or command is longer than its buffer is refused:
// a message names it, nothing runs, and the browser stays as it was; the
// notice and the folder opened go into `state`.
void enter_folder(folder_node* node, browser_state& state);
