// The system information page: the version file's lines as read and shown,
// and the keys that finish the page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/page.h"
#include "pages/testmode.h"
#include "pages/version_file.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/test_support.h"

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
  static std::string text(const std::optional<std::string>& s) { return s ? *s : "(none)"; }
  zr::test::StagedRoot root;
};

TEST_F(Testmode, SixLinesWithTheirCarriageReturnsAndTheChecksumsFirstWord) {
  const std::string long_line(100, 'v');
  open_with("ZR-100\r\n2026-12-01\n" + long_line + "\nPCBA 3\nv1.2.3\n   ab12cd34 extra words");
  EXPECT_EQ(text(testmode.model_disp), "ZR-100\r");
  EXPECT_EQ(text(testmode.data_code_disp), "2026-12-01");
  EXPECT_EQ(text(testmode.system_version_disp), long_line);  // grown past 35 bytes
  EXPECT_EQ(text(testmode.pcba_version_disp), "PCBA 3");
  EXPECT_EQ(text(testmode.verstion_disp), "v1.2.3");
  EXPECT_EQ(text(testmode.checksun_disp), "ab12cd34");  // no final line feed
}

TEST_F(Testmode, ShortMissingOrWordlessFilesLeaveRowsEmpty) {
  open_with("only\ntwo\n");
  EXPECT_EQ(text(testmode.model_disp), "only");
  EXPECT_EQ(text(testmode.data_code_disp), "two");
  EXPECT_EQ(text(testmode.system_version_disp), "");  // the line that met the end
  EXPECT_EQ(text(testmode.pcba_version_disp), "(none)");
  EXPECT_EQ(text(testmode.checksun_disp), "(none)");
  testmode_page.deinit();
  open_with("1\n2\n3\n4\n5\n    \n");
  EXPECT_EQ(text(testmode.checksun_disp), "");
  testmode_page.deinit();
  ::unlink(root.at("/etc/version").c_str());
  zr::test::CaptureStdout out;
  testmode_page.init(nullptr);
  EXPECT_NE(out.text().find("open file " + root.at("/etc/version") + " failed: "),
            std::string::npos);
  EXPECT_FALSE(testmode.model_disp);
}

TEST_F(Testmode, LineReaderGrowsItsBufferAndCountsTheLineFeed) {
  ASSERT_TRUE(zr::test::write_file(root.at("l.txt"), std::string(70, 'x') + "\nend"));
  std::FILE* f = std::fopen(root.at("l.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char* buf = nullptr;
  std::size_t cap = 0;
  EXPECT_EQ(__getline(&buf, &cap, f), 71);
  EXPECT_EQ(std::string(buf), std::string(70, 'x'));
  EXPECT_EQ(cap, 134u);  // 35, then twice the 34 and the 67 stored
  EXPECT_EQ(__getline(&buf, &cap, f), 3);  // no final line feed
  EXPECT_EQ(std::string(buf), "end");
  EXPECT_EQ(__getline(&buf, &cap, f), -1);
  EXPECT_EQ(std::string(buf), "");
  std::free(buf);
  std::fclose(f);

  // A line of 34 and its terminator fill the first 35 bytes; one more
  // character doubles them.
  ASSERT_TRUE(zr::test::write_file(root.at("l.txt"), std::string(34, 'a') + "\n" +
                                                       std::string(35, 'b') + "\n"));
  f = std::fopen(root.at("l.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  for (std::size_t len : {34u, 35u}) {
    buf = nullptr;
    EXPECT_EQ(__getline(&buf, &cap, f), static_cast<long>(len + 1));
    EXPECT_EQ(std::strlen(buf), len);
    EXPECT_EQ(cap, len == 34 ? 35u : 68u);
    std::free(buf);
  }
  std::fclose(f);
}

TEST_F(Testmode, HugeBinaryOrUnreadableFilesGiveASafePage) {
  zr::test::GuardedScreen frame(1280, 720, 0x12345678u);
  init_text(&g_fb);
  // Only the head is read: a first line longer than that ends with it.
  open_with(std::string(3 << 20, 'x') + "\nsecond\n");
  EXPECT_EQ(text(testmode.model_disp), std::string(kVersionFileMax, 'x'));
  EXPECT_EQ(text(testmode.data_code_disp), "");
  EXPECT_FALSE(testmode.system_version_disp);
  testmode_page.onrender();
  EXPECT_TRUE(frame.guards_intact());
  testmode_page.deinit();

  // Bytes of every value: a line ends at its line feed, a text at its NUL.
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 167 + 13) & 0xFF);
  open_with(std::string("ab\0cd\n\xff\xfe\x01\n", 10) + binary);
  EXPECT_EQ(text(testmode.model_disp), "ab");
  EXPECT_EQ(text(testmode.data_code_disp), "\xff\xfe\x01");
  testmode_page.onrender();
  EXPECT_TRUE(frame.guards_intact());
  testmode_page.deinit();

  // An empty file: the first row empty, the others none.
  open_with("");
  EXPECT_EQ(text(testmode.model_disp), "");
  EXPECT_FALSE(testmode.data_code_disp);
  testmode_page.deinit();

  // A folder where the file belongs cannot be read: the message, no rows.
  ::unlink(root.at("/etc/version").c_str());
  ASSERT_TRUE(zr::test::make_dirs(root.at("/etc/version")));
  {
    zr::test::CaptureStdout out;
    testmode_page.init(nullptr);
    EXPECT_EQ(out.text(), "=====init testmode======\nopen file " + root.at("/etc/version") +
                              " failed: Is a directory\n");
  }
  EXPECT_FALSE(testmode.model_disp);
  frame.at(5, 5) = 7;
  testmode_page.onrender();  // black, nothing else
  EXPECT_EQ(frame.pixels(), std::vector<uint32_t>(frame.size(), 0xFF000000u));
  deinit_text();
}

TEST_F(Testmode, DrawsOnceCentredAndAConfirmPressFinishes) {
  zr::test::GuardedScreen frame(1280, 720, 0x12345678u);
  // The rows as the library's own calls draw them on a frame of their own.
  auto drawn = [](const std::vector<std::string>& rows) {
    zr::test::GuardedScreen expect(1280, 720, 0);
    init_text(&g_fb);
    drawcolor(0xff000000);
    gr_color(255, 255, 255, 255);
    int y = 270;
    for (const std::string& row : rows) {
      draw_text(row.c_str(), -1, y, 1);
      y += 30;
    }
    return expect.pixels();
  };
  const std::string long_line(100, 'v');
  for (const auto& [file, rows] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"Model X\nD\nS\nP\nV\nC\n", {"Model X", "D", "S", "P", "V", "C"}},
           {"M\r\n" + long_line + "\nS\nP\nV\n  c5 x", {"M\r", long_line, "S", "P", "V", "c5"}}}) {
    testmode_page.deinit();
    init_text(&g_fb);
    open_with(file);
    testmode_page.onrender();
    const auto shown = frame.pixels();
    EXPECT_EQ(shown, drawn(rows));
    EXPECT_TRUE(frame.guards_intact());
  }
  init_text(&g_fb);
  frame.at(0, 0) = 1;
  testmode_page.onrender();  // drawn once per opening
  EXPECT_EQ(frame.at(0, 0), 1u);
  for (uint16_t code : {BTN_WEST, BTN_TR}) {
    EXPECT_EQ(testmode_page.onkey(code, 1), 1);
    EXPECT_EQ(testmode_page.onkey(code, 0), 0);
    EXPECT_EQ(testmode_page.onkey(code, 2), 0);
  }
  for (uint16_t code : {0, 30, 48, 103, 105, 106, 108, 304, 307, 309, 310, 312, 313, 314, 315})
    EXPECT_EQ(testmode_page.onkey(code, 1), 0) << code;
  deinit_text();
}

}  // namespace

namespace {

// The rows read as drawn: letters beyond ASCII as themselves, a decomposed
// accent as the precomposed letter, and each row centred by its cells.
TEST_F(Testmode, RowsBeyondAsciiAreDrawnAsTheirLettersCentredByCells) {
  zr::test::GuardedScreen frame(1280, 720, 0);
  {
    zr::test::CaptureStdout quiet;
    init_text(&g_fb);
  }
  auto page_with = [&](const std::string& version) {
    open_with(version);
    testmode_page.onrender();
    testmode_page.deinit();
    return frame.pixels();
  };
  const auto composed = page_with("Système: Ёлка 1.4\nΩ\n");
  EXPECT_EQ(page_with("Syste\xCC\x80me: \xD0\x95\xCC\x88лка 1.4\nΩ\n"), composed);
  EXPECT_NE(page_with("Syst?me: ?лка 1.4\nΩ\n"), composed);
  // 17 cells of the built-in font's 10 pixels, centred on 1280: from x 555.
  const auto lit_x = [&](int from, int to) {
    for (int y = 270; y < 288; ++y)
      for (int x = from; x < to; ++x)
        if (composed[static_cast<std::size_t>(y) * 1280 + x] != 0xFF000000u) return true;
    return false;
  };
  EXPECT_FALSE(lit_x(0, 555));
  EXPECT_TRUE(lit_x(555, 725));
  EXPECT_FALSE(lit_x(725, 1280));
  EXPECT_TRUE(frame.guards_intact());
  deinit_text();
}

}  // namespace
