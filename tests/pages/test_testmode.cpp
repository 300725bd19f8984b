// The system information page: the version file's lines as read and shown,
// and the keys that finish the page.
#include <gtest/gtest.h>

#include <string>

#include "image/processdisp.h"
#include "input/input_devices.h"
#include "pages/page.h"
#include "pages/testmode.h"
#include "pages/version_file.h"
#include "tests/image/frame_fixture.h"
#include "tests/support/test_support.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace {

class Testmode : public testing::Test {
 protected:
  void open_with(const std::string& version) {
    ASSERT_TRUE(zr::test::write_file(root.at("/etc/version"), version));
    zr::test::CaptureStdout out;
    testmode_page.init(nullptr);
    EXPECT_EQ(out.text(), "=====init testmode======\n");
  }
  void TearDown() override { testmode_page.deinit(); }
  static std::string text(const char* s) { return s ? s : "(none)"; }
  zr::test::StagedRoot root;
};

TEST_F(Testmode, SixLinesWithTheirCarriageReturnsAndTheChecksumsFirstWord) {
  const std::string long_line(100, 'v');
  open_with("ZR-100\r\n2026-12-01\n" + long_line + "\nPCBA 3\nv1.2.3\n   ab12cd34 extra words");
  EXPECT_EQ(text(model_disp), "ZR-100\r");
  EXPECT_EQ(text(data_code_disp), "2026-12-01");
  EXPECT_EQ(text(system_version_disp), long_line);  // grown past 35 bytes
  EXPECT_EQ(text(pcba_version_disp), "PCBA 3");
  EXPECT_EQ(text(verstion_disp), "v1.2.3");
  EXPECT_EQ(text(checksun_disp), "ab12cd34");  // no final line feed
}

TEST_F(Testmode, ShortMissingOrWordlessFilesLeaveRowsEmpty) {
  open_with("only\ntwo\n");
  EXPECT_EQ(text(model_disp), "only");
  EXPECT_EQ(text(data_code_disp), "two");
  EXPECT_EQ(text(system_version_disp), "");  // the line that met the end
  EXPECT_EQ(text(pcba_version_disp), "(none)");
  EXPECT_EQ(text(checksun_disp), "(none)");
  testmode_page.deinit();
  open_with("1\n2\n3\n4\n5\n    \n");
  EXPECT_EQ(text(checksun_disp), "");
  testmode_page.deinit();
  ::unlink(root.at("/etc/version").c_str());
  zr::test::CaptureStdout out;
  testmode_page.init(nullptr);
  EXPECT_NE(out.text().find("open file " + root.at("/etc/version") + " failed: "),
            std::string::npos);
  EXPECT_EQ(model_disp, nullptr);
}

TEST_F(Testmode, LineReaderGrowsItsBufferAndCountsTheLineFeed) {
  ASSERT_TRUE(zr::test::write_file(root.at("l.txt"), std::string(70, 'x') + "\nend"));
  std::FILE* f = std::fopen(root.at("l.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char* buf = nullptr;
  std::size_t cap = 0;
  EXPECT_EQ(__getline(&buf, &cap, f), 71);
  EXPECT_EQ(std::string(buf), std::string(70, 'x'));
  EXPECT_GE(cap, 71u);
  EXPECT_EQ(__getline(&buf, &cap, f), 3);
  EXPECT_EQ(__getline(&buf, &cap, f), -1);
  EXPECT_EQ(std::string(buf), "");
  std::free(buf);
  std::fclose(f);
}

TEST_F(Testmode, DrawsOnceCentredAndAConfirmPressFinishes) {
  zr::test::GuardedFrame frame(1280, 720, 0x12345678u);
  init_text(&g_fb);
  open_with("Model X\nD\nS\nP\nV\nC\n");
  testmode_page.onrender();
  const auto shown = frame.pixels();
  {
    zr::test::GuardedFrame expect(1280, 720, 0);
    init_text(&g_fb);
    drawcolor(0xff000000);
    gr_color(255, 255, 255, 255);
    int y = 270;
    for (const char* t : {"Model X", "D", "S", "P", "V", "C"}) {
      draw_text(t, -1, y, 1);
      y += 30;
    }
    EXPECT_EQ(shown, expect.pixels());
  }
  init_text(&g_fb);
  frame.at(0, 0) = 1;
  testmode_page.onrender();  // drawn once per opening
  EXPECT_EQ(frame.at(0, 0), 1u);
  for (uint16_t code : {KEYCODE_WEST, KEYCODE_TR}) {
    EXPECT_EQ(testmode_page.onkey(code, 1), 1);
    EXPECT_EQ(testmode_page.onkey(code, 0), 0);
    EXPECT_EQ(testmode_page.onkey(code, 2), 0);
  }
  EXPECT_EQ(testmode_page.onkey(KEYCODE_SOUTH, 1), 0);
  deinit_text();
}

}  // namespace
