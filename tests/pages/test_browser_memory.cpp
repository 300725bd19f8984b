// The browser when memory runs out: this program's own allocation functions
// refuse the list's allocations after a set number, at every point of a scan,
// of opening a sub-folder and of opening the page. What is listed is always a
// true part of the folder; nothing is lost (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "tests/pages/browser_fixture.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/test_support.h"

namespace {

// How many more allocations that may fail (the list's) succeed; -1 is no limit.
long allowance = -1;

void* take(std::size_t n) { return std::malloc(n ? n : 1); }

}  // namespace

// Everything goes through malloc and free, so the sanitizer still pairs them.
void* operator new(std::size_t n) {
  void* p = take(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (allowance == 0) return nullptr;
  if (allowance > 0) --allowance;
  return take(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using zr::test::write_file;

bool game(const std::string& n) { return check_file_type(n.c_str()) == FILE_TYPE_GAME; }

class BrowserMemory : public testing::Test {
 protected:
  void TearDown() override {
    allowance = -1;
    zr::test::CaptureStdout quiet;
    browser_page.deinit();
    file_list_deinit(browser);
    // The next test starts from a fresh record, once deinit released what this one owned.
    browser = browser_state{};
  }
  zr::test::StagedCard card;
  zr::test::GuardedScreen frame{1280, 720};
};

TEST_F(BrowserMemory, ScanKeepsWhatItReadBeforeMemoryRanOut) {
  const std::string d = card.games();
  for (const char* n : {"a.nes", "b.gba", "c.sfc", "d.gb", "e.zip", "f.bin"})
    ASSERT_TRUE(write_file(d + "/" + n, ""));
  for (const char* n : {"s1", "s2", "s3"}) ASSERT_TRUE(zr::test::make_dirs(d + "/" + n));
  ASSERT_TRUE(write_file(d + "/notes.txt", ""));
  // What one pass keeps, in the order it meets them.
  std::vector<std::string> kept;
  for (const std::string& n : zr::test::readdir_names(d))
    if (n[0] == 's' || game(n)) kept.push_back(n);
  ASSERT_EQ(kept.size(), 9u);

  browser.filter_type = FILE_TYPE_GAME;
  // The node and its path, then an entry and its name for each line.
  for (long k = 0; k <= 2 + 2 * 9; ++k) {
    SCOPED_TRACE(k);
    zr::test::CaptureStdout out;
    allowance = k;
    file_list_init(d.c_str(), browser);
    allowance = -1;
    if (k < 2) {
      EXPECT_EQ(browser.dir_node, nullptr);
      EXPECT_EQ(out.text(), d + ": out of memory: not opened\n");
      continue;
    }
    ASSERT_NE(browser.dir_node, nullptr);
    const std::size_t m = static_cast<std::size_t>(k - 2) / 2;
    // The first m met, folders first, each group in the order met.
    std::vector<std::pair<std::string, int>> want, files;
    for (std::size_t i = 0; i < m && i < kept.size(); ++i) {
      if (kept[i][0] == 's') {
        want.emplace_back(kept[i], FILE_TYPE_FOLDER);
      } else {
        files.emplace_back(kept[i], FILE_TYPE_GAME);
      }
    }
    want.insert(want.end(), files.begin(), files.end());
    EXPECT_EQ(zr::test::listed(browser.dir_node), want);
    EXPECT_EQ(browser.dir_node->count, static_cast<int>(want.size()));
    const file_entry* last = nullptr;
    for (const file_entry* e = browser.dir_node->head; e; e = e->next) {
      EXPECT_EQ(e->prev, last);
      last = e;
    }
    if (m < kept.size()) {
      EXPECT_EQ(out.text(),
                d + ": out of memory: the list stops after " + std::to_string(m) + " entries\n");
    } else {
      EXPECT_EQ(out.text(), "");
    }
    file_list_deinit(browser);
  }
}

TEST_F(BrowserMemory, SubFolderThatCannotBeHadLeavesTheListWithANotice) {
  const std::string d = card.games();
  ASSERT_TRUE(write_file(d + "/sub/x.nes", ""));
  {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr no_pictures;
    browser_page.init(d.c_str());
  }
  folder_node* root = browser.cur_dir_node;
  ASSERT_EQ(root->count, 1);
  // The path, then the node, then its path text.
  for (long k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    zr::test::CaptureStdout out;
    allowance = k;
    EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
    allowance = -1;
    EXPECT_EQ(browser.cur_dir_node, root);
    EXPECT_EQ(root->child, nullptr);
    EXPECT_NE(out.text().find("enter_folder: " + d + "/sub: out of memory: not opened\n"),
              std::string::npos)
        << out.text();
    EXPECT_STREQ(browser.browser_notice, "Not opened, out of memory: sub");
  }
  // With the folder had but not its one line, it opens empty, and says why.
  {
    zr::test::CaptureStdout out;
    allowance = 3;
    browser_page.onkey(KEY_A, 1);
    allowance = -1;
    ASSERT_NE(browser.cur_dir_node, root);
    EXPECT_EQ(browser.cur_dir_node->count, 0);
    EXPECT_NE(out.text().find(d + "/sub: out of memory: the list stops after 0 entries\n"),
              std::string::npos);
  }
  EXPECT_EQ(browser_page.onkey(KEY_B, 1), 0);
  EXPECT_EQ(browser.cur_dir_node, root);
}

TEST_F(BrowserMemory, PageWithoutItsRootDrawsItsBackgroundAndLeavesOnB) {
  ASSERT_TRUE(write_file(card.games() + "/x.nes", ""));
  {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr no_pictures;
    allowance = 0;
    browser_page.init(card.games().c_str());
    allowance = -1;
  }
  EXPECT_EQ(browser.cur_dir_node, nullptr);
  EXPECT_EQ(browser_page.onrender(), 0);
  EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
  EXPECT_EQ(browser_page.onkey(KEY_DOWN, 1), 0);
  EXPECT_EQ(browser_page.onkey(KEY_B, 1), 1);
  EXPECT_TRUE(card.runs().empty());
}

}  // namespace
