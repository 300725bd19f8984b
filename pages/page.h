// A page of launcher mode: a constant record of a name and four operations.
// The launcher installs one at a time, hands it keys, and paints it.
#pragma once

#include <cstdint>

struct page {
  const char* name;
  // Loads what the page needs (some pages draw their first screen); the
  // argument is a folder or null. The launcher ignores the result.
  int (*init)(const char* dir);
  // Releases what init loaded.
  int (*deinit)();
  // One input event: code, and value (0 release, 1 press, 2 autorepeat).
  // 1 means the page is finished and gives the screen back.
  int (*onkey)(uint16_t code, int32_t value);
  // Draws the page's current state.
  int (*onrender)();
  // Where the page leads when it finishes while the card has the keys; none
  // goes back to the menu.
  const page* next = nullptr;
};

// The system information page.
extern const page testmode_page;
// The QA key test page.
extern const page testqa_page;
// The local games browser.
extern const page browser_page;
