// The system information page: the firmware's six version lines, centred on
// a black screen; a confirm press finishes it.
#pragma once

#include <cstdint>

// What the page shows, line by line; null when the line is missing.
extern char* model_disp;
extern char* data_code_disp;
extern char* system_version_disp;
extern char* pcba_version_disp;
extern char* verstion_disp;
extern char* checksun_disp;
extern uint8_t testmdoe_change;  // 1 when the next render must draw

int loadres_sysinformation();
void unloadres_sysinformation();
