// A launcher in this test program: its state reset, a staged console with
// pictures, tones and start scripts, the DRM double as display, a clock the
// test moves, and pages of the test's own in place of the real ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drm_double.h"
#include "pages/page.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The clock GetTickCount reads in this program, and what happens after each
// reading (the clock moving on, a message arriving): a test's way into the
// moments between two readings of one pass.
extern uint32_t fake_tick;
extern std::function<void()> after_reading;

// What the pages of this program were asked to do, in order: "browser.init
// <arg>", "testqa.deinit", "probe.onkey 103 1", "probe.onrender" ...
extern std::vector<std::string> page_calls;
// What each page's onkey returns.
extern int browser_onkey_result;
extern int probe_onkey_result;
extern int testmode_onkey_result;
// A page of the test's own, installed through the page record.
extern const page probe_page;

// The colour the staged pictures give the pixel at (4, 4): background, icon
// of game n, preview of game n.
uint32_t ground_colour();
uint32_t icon_colour(int n);
uint32_t preview_colour(int n);

class Launcher : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Launcher state as at process start.
  static void reset_launcher_state();
  // The frame pixel at (x, y), or 0 without a frame.
  static uint32_t pixel(int x, int y);
  // Which tone the device got since the last call: "change", "select", or "".
  std::string tone_played();
  // The start scripts' lines: "<script> <args> key_mode=<content>".
  std::vector<std::string> games_started() const;
  std::string key_mode() const;

  // Events into one slot's device, as the kernel delivers them.
  void open_slot(int slot);
  void send(int slot, uint16_t type, uint16_t code, int32_t value);
  void key(int slot, uint16_t code, int32_t value);  // the key record and a sync record
  void close_slots();

  StagedRoot root;

 private:
  int writers_[6] = {-1, -1, -1, -1, -1, -1};
};

}  // namespace zr::test
