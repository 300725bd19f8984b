// The browser's folder model on real folders: what counts as a game, the
// order and contents of a scan, the chain of entered folders and its release,
// folders and entries that cannot be read, the brand rules and the command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "tests/pages/browser_fixture.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::expected_list;
using zr::test::listed;
using zr::test::write_file;

bool game(const std::string& n) { return check_file_type(n.c_str()) == FILE_TYPE_GAME; }
bool any(const std::string&) { return true; }

TEST(BrowserFileType, GamesAreNamesWhoseLastSuffixBeginsWithAnExtension) {
  for (const char* n : {"x.NES", "x.nesbak", "x.gbs", "x.bin1", ".nes", "a.b.gba", "x.a52",
                        "x.A52", "Rally.Zip", "x.GG", "x.gb"})
    EXPECT_EQ(check_file_type(n), FILE_TYPE_GAME) << n;
  for (const char* n : {"x.", "x.rom", "readme", "x.gba.txt", "nes", "x.ne", "x.g", ""})
    EXPECT_EQ(check_file_type(n), FILE_TYPE_OTHER) << n;
  // Every row, in either case.
  for (const auto& row : game_file_ext_name) {
    std::string lower = std::string("t") + row, upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(check_file_type(lower.c_str()), FILE_TYPE_GAME) << lower;
    EXPECT_EQ(check_file_type(upper.c_str()), FILE_TYPE_GAME) << upper;
  }
}

class BrowserScan : public testing::Test {
 protected:
  void SetUp() override {
    browser.filter_type = FILE_TYPE_GAME;
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  }
  void TearDown() override {
    // The nodes released, the next test starts from a fresh record.
    file_list_deinit(browser);
    browser = browser_state{};
    [[maybe_unused]] const int rc = chdir(cwd);
  }
  folder_node* scan(const std::string& path) {
    zr::test::CaptureStdout quiet;
    file_list_init(path.c_str(), browser);
    out = quiet.text();
    return browser.cur_dir_node;
  }
  std::string dir(const std::string& rel) {
    const std::string p = tmp.at(rel);
    zr::test::make_dirs(p);
    return p;
  }
  zr::test::TempDir tmp;
  std::string out;
  char cwd[PATH_MAX] = {};
};

TEST_F(BrowserScan, FoldersFirstThenKeptFilesEachInDirectoryOrder) {
  const std::string d = dir("/card");
  write_file(d + "/z.nes", "");
  dir("/card/b");
  write_file(d + "/y.txt", "");
  dir("/card/a");
  write_file(d + "/x.Gba", "");
  // Hidden folders and a file that is all extension are listed; "." and ".." never.
  dir("/card/.hidden");
  write_file(d + "/.nes", "");
  // A link to a folder is a file: listed by its name's extension only.
  ASSERT_EQ(symlink(".", (d + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink("b", (d + "/linkdir.sfc").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (d + "/gone.gb").c_str()), 0);
  // A disc image past 2 GiB (sparse): its status needs 64-bit sizes on the board.
  ASSERT_TRUE(write_file(d + "/disc.bin", ""));
  ASSERT_EQ(truncate((d + "/disc.bin").c_str(), 3LL << 30), 0);

  const folder_node* node = scan(d);
  ASSERT_NE(node, nullptr);
  const auto got = listed(node);
  EXPECT_EQ(got, expected_list(d, game));
  EXPECT_EQ(node->count, 9);
  EXPECT_EQ(node->sel_index, 0);
  EXPECT_EQ(browser.dir_node, node);
  EXPECT_EQ(node->parent, nullptr);
  EXPECT_STREQ(node->path, d.c_str());
  std::set<std::string> names;
  for (const auto& [n, t] : got) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", ".hidden", "z.nes", "x.Gba", ".nes",
                                          "linkdir.sfc", "gone.gb", "disc.bin"}));
  // The list is linked both ways, with its own copies of the names.
  const file_entry* last = nullptr;
  for (const file_entry* e = node->head; e; e = e->next) {
    EXPECT_EQ(e->prev, last);
    EXPECT_EQ(e->file_name[std::strlen(e->file_name) + 1], '\0');
    last = e;
  }
  // After a scan the working directory is the folder's parent.
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), tmp.path());

  // Keeping every file adds the others, still after the folders.
  browser.filter_type = 0;
  node = scan(d);
  EXPECT_EQ(listed(node), expected_list(d, any));
  EXPECT_EQ(node->count, 11);
  EXPECT_TRUE(out.empty()) << out;
}

TEST_F(BrowserScan, EmptyAndMissingFoldersListNothing) {
  folder_node* node = scan(dir("/empty"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->count, 0);
  EXPECT_EQ(node->head, nullptr);

  const std::string missing = tmp.at("/missing");
  node = scan(missing);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->count, 0);
  EXPECT_EQ(node->head, nullptr);
  EXPECT_EQ(out, "open " + missing + " error1: No such file or directory\n");
}

TEST_F(BrowserScan, EnteredFoldersChainBelowTheRootAndGoWithIt) {
  const std::string d = dir("/card/l1/l2/l3");
  write_file(d + "/deep.nes", "");
  write_file(tmp.at("/card/l1/one.nes"), "");
  folder_node* root = scan(tmp.at("/card"));
  ASSERT_EQ(root->count, 1);
  std::vector<folder_node*> chain{root};
  for (int level = 1; level <= 3; ++level) {
    zr::test::CaptureStdout quiet;
    enter_folder(browser.cur_dir_node, browser);
    EXPECT_EQ(quiet.text(), "enter_folder,323\n");
    ASSERT_NE(browser.cur_dir_node, chain.back());
    EXPECT_EQ(browser.cur_dir_node->parent, chain.back());
    EXPECT_EQ(chain.back()->child, browser.cur_dir_node);
    EXPECT_EQ(browser.cur_dir_node->sel_index, 0);
    chain.push_back(browser.cur_dir_node);
  }
  EXPECT_STREQ(browser.cur_dir_node->path, d.c_str());
  EXPECT_EQ(listed(browser.cur_dir_node),
            (std::vector<std::pair<std::string, int>>{{"deep.nes", 2}}));
  EXPECT_EQ(listed(chain[1]), expected_list(tmp.at("/card/l1"), game));

  // One node alone: its parent comes back and no longer points at it.
  EXPECT_EQ(free_dir_node(chain[3]), chain[2]);
  EXPECT_EQ(chain[2]->child, nullptr);
  EXPECT_EQ(free_dir_node(nullptr), nullptr);
  free_file_list(nullptr);
  // The rest from the root: the sanitizer build finds any node, entry or
  // text left behind.
  file_list_deinit(browser);
  EXPECT_EQ(browser.dir_node, nullptr);
  EXPECT_EQ(browser.cur_dir_node, nullptr);
  // A second init after an unreleased one releases the first.
  scan(tmp.at("/card"));
  scan(tmp.at("/card"));
}

// As root permissions do not stop reads, so these run as another user then.
TEST_F(BrowserScan, UnreadableFolderIsEmptyAndUnreadableEntriesAreLeftOut) {
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string locked = dir("/locked"), blind = dir("/blind");
  write_file(locked + "/a.nes", "");
  write_file(blind + "/a.nes", "");
  dir("/blind/sub");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Names can be read, their status cannot.
  ASSERT_EQ(chmod(blind.c_str(), 0444), 0);
  const auto rc = zr::test::as_unprivileged(tmp.path(), [&] {
    folder_node* node = scan(locked);
    if (!node || node->count != 0 || node->head) return 1;
    if (out != "open " + locked + " error1: Permission denied\n") return 2;
    node = scan(blind);
    if (!node || node->count != 0 || node->head) return 3;
    if (out != blind + ": 2 entries left out: status unreadable\n") return 4;
    file_list_deinit(browser);
    return 0;
  });
  chmod(locked.c_str(), 0755);
  chmod(blind.c_str(), 0755);
  if (!rc) GTEST_SKIP() << "no unprivileged user can reach " << tmp.path();
  EXPECT_EQ(*rc, 0);
}

TEST(BrowserBrand, FirstTableWinsAnyCaseAndOnlyWholeTitlesCount) {
  // Invented titles: 9 and 10 rows, each under 32 bytes, one in both tables.
  int shared = 0;
  std::string both;
  for (const auto& r : game_name_brand_r) {
    ASSERT_GT(std::strlen(r), 0u);
    ASSERT_LT(std::strlen(r), 32u);
    for (const auto& t : game_name_brand_tm)
      if (std::strcmp(r, t) == 0) {
        ++shared;
        both = r;
      }
  }
  for (const auto& t : game_name_brand_tm) ASSERT_GT(std::strlen(t), 0u);
  ASSERT_EQ(shared, 1);
  EXPECT_EQ(check_game_name_brand(("01 " + both + ".nes").c_str()), BRAND_R);

  const std::string r = game_name_brand_r[3], tm = game_name_brand_tm[2];
  std::string shout = r, quiet = tm;
  for (char& c : shout) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : quiet) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(check_game_name_brand(("12 " + shout + " II.sfc").c_str()), BRAND_R);
  EXPECT_EQ(check_game_name_brand(("07 the" + quiet + "x.gba").c_str()), BRAND_TM);
  // Both tables' titles in one line: the first table's mark.
  EXPECT_EQ(check_game_name_brand(("03 " + tm + " vs " + r + ".nes").c_str()), BRAND_R);
  // Part of a title is no title.
  EXPECT_EQ(check_game_name_brand(("04 " + r.substr(0, r.size() - 1) + ".nes").c_str()),
            BRAND_NONE);
  EXPECT_EQ(check_game_name_brand("05 Rally.nes"), BRAND_NONE);
  EXPECT_EQ(check_game_name_brand(""), BRAND_NONE);
  EXPECT_EQ(check_game_name_brand(nullptr), BRAND_NONE);
}

TEST(BrowserCommand, OrdinaryNamesKeepTheCommandAndSpecialBytesAreEscaped) {
  zr::test::EnvVar unstaged("ZIRUREZ_ROOT", std::nullopt);
  char cmd[1024];
  const char* fixed = "/usr/bin/retroarch -y 12 -c  /usr/share/lib/qvz66.cfg -L "
                      "/usr/share/lib/nestopia_libretro.so ";
  ASSERT_GT(format_game_command(cmd, sizeof cmd, "/sdcard/game/Rally (J) [!] 'v1'.nes"), 0);
  EXPECT_EQ(std::string(cmd), std::string(fixed) + "\"/sdcard/game/Rally (J) [!] 'v1'.nes\"");
  ASSERT_GT(format_game_command(cmd, sizeof cmd, "/g/a\"b$c`d\\e\nf.nes"), 0);
  EXPECT_EQ(std::string(cmd), std::string(fixed) + "\"/g/a\\\"b\\$c\\`d\\\\e\nf.nes\"");

  // What does not fit is never left cut in the buffer.
  const int n = format_game_command(cmd, sizeof cmd, "/sdcard/game/x.nes");
  ASSERT_GT(n, 0);
  char small[64];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(format_game_command(small, sizeof small, "/sdcard/game/x.nes"), -1);
  EXPECT_EQ(small[0], '\0');
  std::vector<char> exact(static_cast<std::size_t>(n) + 1);
  EXPECT_EQ(format_game_command(exact.data(), exact.size(), "/sdcard/game/x.nes"), n);
  EXPECT_EQ(format_game_command(exact.data(), exact.size() - 1, "/sdcard/game/x.nes"), -1);
}

}  // namespace
