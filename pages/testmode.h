// The system information page: the firmware's six version lines, centred on
// a black screen; a confirm press finishes it.
#pragma once

#include <optional>
#include <string>

// The page's state: one record, reset by assigning a fresh one.
struct testmode_state {
  // What the page shows, line by line; none when the file has no such line.
  std::optional<std::string> model_disp;
  std::optional<std::string> data_code_disp;
  std::optional<std::string> system_version_disp;
  std::optional<std::string> pcba_version_disp;
  std::optional<std::string> verstion_disp;
  std::optional<std::string> checksun_disp;
  bool testmdoe_change = false;  // the next render must draw
};

extern testmode_state testmode;

int loadres_sysinformation();
void unloadres_sysinformation();
