// Key scripts read back through the launcher's own input code, as records of
// the platform's size.
#include "host/keys/key_script.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <sstream>
#include <vector>

#include "input/input_devices.h"
#include "tests/support/test_support.h"

namespace {

struct record {
  int slot;
  uint32_t type, code;
  int32_t value;
  bool operator==(const record&) const = default;
};

class KeyScript : public testing::Test {
 protected:
  void TearDown() override { keyboard_reinit(); }
  // Everything readable now, slot by slot, as the launcher's loop reads it.
  static std::vector<record> drain() {
    std::vector<record> out;
    const timeval brief{0, 20000};
    while (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &brief) == 0) {
      for (int i = 0; i < kInputSlots; ++i) {
        if (kbdevent_id[i] != 1) continue;
        key_event ev{};
        if (event_reads(i, &ev) == 0) out.push_back({i, ev.type, ev.code, ev.value});
      }
    }
    return out;
  }
  zr::test::StagedRoot root;
};

TEST_F(KeyScript, PressesAndHoldsArriveAsWholeRecordsWithTheirSyncs) {
  zr::keys::key_nodes nodes(root.path());
  ASSERT_TRUE(nodes.ok());
  keyboard_init();
  for (int fd : kbd_fd) EXPECT_GE(fd, 0);
  ASSERT_TRUE(nodes.press(1, KEY_RIGHT));
  ASSERT_TRUE(nodes.release(1, KEY_RIGHT));
  EXPECT_EQ(drain(), (std::vector<record>{{1, EV_KEY, KEY_RIGHT, 1},
                                          {1, EV_SYN, SYN_REPORT, 0},
                                          {1, EV_KEY, KEY_RIGHT, 0},
                                          {1, EV_SYN, SYN_REPORT, 0}}));
  // A hold of 5200 ms: a press, (5200 - 250) / 33 + 1 repeats, a release.
  ASSERT_TRUE(nodes.hold(4, BTN_TL, 5200, false));
  const std::vector<record> got = drain();
  int repeats = 0;
  for (const record& r : got) repeats += r.type == EV_KEY && r.value == 2;
  EXPECT_EQ(repeats, (5200 - 250) / 33 + 1);
  EXPECT_EQ(got.size(), 2u * (repeats + 2));
  EXPECT_EQ(got.front(), (record{4, EV_KEY, BTN_TL, 1}));
  EXPECT_EQ(got[got.size() - 2], (record{4, EV_KEY, BTN_TL, 0}));
  EXPECT_FALSE(nodes.hold(9, BTN_TL, 10, false));  // no such device
}

TEST_F(KeyScript, ADeviceThatGoesEndsItsSlotAndComesBackOnTheNextOpen) {
  zr::keys::key_nodes nodes(root.path(), 3);
  keyboard_init();
  ASSERT_GE(kbd_fd[2], 0);
  ASSERT_TRUE(nodes.remove(2));
  drain();  // the end of the file closes the slot
  EXPECT_EQ(kbd_fd[2], -1);
  EXPECT_FALSE(nodes.press(2, KEY_UP));
  ASSERT_TRUE(nodes.add(2));
  keyboard_reinit();
  keyboard_init();
  ASSERT_GE(kbd_fd[2], 0);
  EXPECT_EQ(kbd_fd[3], -1);  // never made
  ASSERT_TRUE(nodes.press(2, KEY_UP));
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(KeyScript, ScriptsDriveSeveralDevicesAndNameTheirBadLine) {
  zr::keys::key_nodes nodes(root.path(), 2);
  keyboard_init();
  std::istringstream script("tap 106  # right\ndev 1\npress 308\nwait 1\nrelease 308\nend\ntap 105\n");
  std::string error;
  ASSERT_TRUE(zr::keys::run_script(nodes, script, &error)) << error;
  std::vector<record> slot0, slot1;
  for (const record& r : drain()) (r.slot == 0 ? slot0 : slot1).push_back(r);
  ASSERT_EQ(slot0.size(), 4u);  // nothing after "end"
  ASSERT_EQ(slot1.size(), 4u);
  EXPECT_EQ(slot0[0], (record{0, EV_KEY, 106, 1}));
  EXPECT_EQ(slot0[2], (record{0, EV_KEY, 106, 0}));
  EXPECT_EQ(slot1[0], (record{1, EV_KEY, 308, 1}));
  EXPECT_EQ(slot1[2], (record{1, EV_KEY, 308, 0}));
  std::istringstream bad("tap 106\nfly 3\n");
  EXPECT_FALSE(zr::keys::run_script(nodes, bad, &error));
  EXPECT_EQ(error, "line 2: fly 3");
}

}  // namespace
