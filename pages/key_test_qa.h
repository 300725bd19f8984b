// The factory key test: eight keys pressed in a fixed order, one at a time,
// the one expected next highlighted; a wrong key fails the test.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

// The test's state, kept by the page's key and render operations.
extern uint16_t gkey_qa;             // keys held, by their mask bits
extern uint8_t qa_key_num_cnt;       // keys passed, 0 to 8; the slot expected next
extern uint8_t qa_key_test_status;   // 1 while no wrong key was pressed
extern uint8_t key_test_success;     // 1 once a final screen was drawn
extern uint8_t testqa_change;        // 1 when the next render must draw

// The eight keys' pictures, each plain (even entries) and highlighted (odd).
extern bmap test_key_bmap[16];

void qa_preinit();
void qa_predestroy();
