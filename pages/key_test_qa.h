// The factory key test: eight keys pressed in a fixed order, one at a time,
// the one expected next highlighted; a wrong key fails the test.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

// The test's state, kept by the page's key and render operations: one
// record. Its pictures are released by qa_predestroy before a fresh record
// replaces it.
struct testqa_state {
  uint16_t gkey_qa = 0;            // keys held, by their mask bits
  uint8_t qa_key_num_cnt = 0;      // keys passed, 0 to 8; the slot expected next
  bool qa_key_test_status = true;  // no wrong key was pressed
  bool key_test_success = false;   // a final screen was drawn
  bool testqa_change = false;      // the next render must draw
  bool cleared = false;            // this run's screen was blanked, by its first render
  // The eight keys' pictures, each plain (even entries) and highlighted (odd).
  bmap test_key_bmap[16] = {};
};

extern testqa_state testqa;

void qa_preinit();
void qa_predestroy();
