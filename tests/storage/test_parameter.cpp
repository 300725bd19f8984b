/*
 * Tests the counters store: a 16-byte record of four little-endian int32 fields (total, passed,
 * failed, model number). The record is read by parameter_init and rewritten by each setter and by
 * parameter_save. Each test stages its own root with ParameterEnv or StagedRoot, and stdout is
 * captured to check the printed messages. The cases cover encoding, result codes, missing, short,
 * long and unreadable files, the recovery values, kept permissions, and a link planted at the
 * temporary name. A failed write runs in a forked child under a file size limit.
 */
#include "storage/parameter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "storage/para_format.h"
#include "storage/storage_result.h"
#include "tests/storage/parameter_env.h"

namespace {

using namespace zr;
using zr::test::le_record;
using zr::test::ParameterEnv;

// The lines a failed read and a failed save print, with the reason.
std::string open_fail(int err) { return std::string("open parameter file fail: ") + std::strerror(err) + "\n"; }
std::string create_fail(int err) { return std::string("create parameter file fail: ") + std::strerror(err) + "\n"; }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void expect_record(std::int32_t total, std::int32_t passed, std::int32_t failed, std::int32_t model) {
  EXPECT_EQ(get_total_val(), total);
  EXPECT_EQ(get_passed_val(), passed);
  EXPECT_EQ(get_failed_val(), failed);
  EXPECT_EQ(get_modelnum_val(), model);
}

TEST(ParaFormat, FieldsAreLittleEndianInOrder) {
  const auto bytes = para_encode({1, -2, 0x01020304, 8121});
  // Field order as given, each little-endian; 8121 is the model number the recovery values use.
  const unsigned char want[16] = {1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 4, 3, 2, 1, 0xb9, 0x1f, 0, 0};
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(std::begin(want), std::end(want)));
  EXPECT_EQ(para_decode(bytes.data(), bytes.size()), (para_data{1, -2, 0x01020304, 8121}));
}

// Callers test `!= 0` and `< 0`; the messages print these texts, so two
// failures sharing one would read alike in the log.
TEST(StorageResult, FailuresAreNegativeWithTextsOfTheirOwn) {
  std::set<std::string> texts;
  // Only these three results are checked; each non-OK one must be negative.
  for (storage_result r : {STORAGE_OK, STORAGE_WRITE_FAILED, STORAGE_READ_FAILED}) {
    const std::string text = storage_result_text(r);
    EXPECT_FALSE(text.empty()) << r;
    EXPECT_TRUE(texts.insert(text).second) << text;
    if (r != STORAGE_OK) {
      EXPECT_LT(r, 0) << text;
    }
  }
  EXPECT_EQ(STORAGE_WRITE_FAILED, -1);  // what parameter_save has always returned
}

TEST(ParameterInit, MissingFileIsRecreatedWithTheRecoveryValues) {
  ParameterEnv env;
  test::CaptureStdout out;
  EXPECT_EQ(parameter_init(), 0);
  // A missing file prints only the open failure; the rewrite succeeds silently.
  EXPECT_EQ(out.text(), open_fail(ENOENT));
  expect_record(0, 0, 0, 8121);
  EXPECT_EQ(test::read_file(env.file()), le_record(0, 0, 0, 8121));
  EXPECT_FALSE(test::file_exists(env.file() + ".tmp"));
  EXPECT_TRUE(env.wait_sync_runs(4));  // one per setter
}

TEST(ParameterInit, ShortFileFillsTheLeadingFieldsAndStaysShortUntilASetter) {
  ParameterEnv env;
  // Eight bytes hold just total and passed, so failed and model read as 0.
  test::write_file(env.file(), le_record(5, 4, 3, 2).substr(0, 8));
  EXPECT_EQ(parameter_init(), 0);
  expect_record(5, 4, 0, 0);
  // Init leaves the short file alone; only the next save rewrites it at full length.
  EXPECT_EQ(test::read_file(env.file()).size(), 8u);

  set_total_val(6);
  EXPECT_EQ(test::read_file(env.file()), le_record(6, 4, 0, 0));
}

TEST(ParameterInit, LongerFileIsReadForSixteenBytesAndCutBackOnSave) {
  ParameterEnv env;
  // Bytes past the 16th are ignored on read, and a save writes exactly 16.
  test::write_file(env.file(), le_record(1, 2, 3, 4) + "trailing junk");
  EXPECT_EQ(parameter_init(), 0);
  expect_record(1, 2, 3, 4);
  EXPECT_EQ(parameter_save(), 0);
  EXPECT_EQ(test::read_file(env.file()), le_record(1, 2, 3, 4));
}

TEST(ParameterInit, FolderThatCannotBeWrittenPrintsEveryFailedSave) {
  test::StagedRoot root;  // no "/data" at all
  test::CaptureStdout out;
  EXPECT_EQ(parameter_init(), 0);
  // Every save fails to create the file, yet init still returns 0 and the recovery values stay in
  // memory.
  EXPECT_EQ(out.text(), open_fail(ENOENT) + repeat(create_fail(ENOENT), 5));
  expect_record(0, 0, 0, 8121);
  EXPECT_FALSE(test::file_exists(root.at("/data")));
}

// A file that opens but cannot be read is unreadable, not an empty record.
TEST(ParameterInit, ReadErrorCountsAsUnreadable) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(9, 9, 9, 9));
  parameter_init();
  ASSERT_EQ(get_total_val(), 9);

  ASSERT_EQ(::unlink(env.file().c_str()), 0);
  // A directory in the file's place opens for reading but fails to read with EISDIR, and each
  // save's create fails with EISDIR as well.
  ASSERT_TRUE(test::make_dirs(env.file()));  // opens for reading, fails to read
  test::CaptureStdout out;
  EXPECT_EQ(parameter_init(), 0);
  EXPECT_EQ(out.text(), open_fail(EISDIR) + repeat(create_fail(EISDIR), 5));
  expect_record(0, 0, 0, 8121);
  EXPECT_FALSE(test::file_exists(env.file() + ".tmp"));
}

TEST(ParameterSave, SetterRewritesOnlyItsOwnField) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(100, 90, 10, 8121));
  parameter_init();
  // Negative values are stored as given.
  set_failed_val(-3);
  EXPECT_EQ(test::read_file(env.file()), le_record(100, 90, -3, 8121));
  EXPECT_EQ(get_failed_val(), -3);

  set_total_val(101);
  set_passed_val(91);
  set_modelnum_val(42);
  EXPECT_EQ(test::read_file(env.file()), le_record(101, 91, -3, 42));
  EXPECT_TRUE(env.wait_sync_runs(4));
}

TEST(ParameterSave, RecoveryResetsARecordAndReportsSuccess) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(7, 6, 1, 5));
  parameter_init();
  test::CaptureStdout out;
  // Recovery returns 0 and prints nothing when the file can be written.
  EXPECT_EQ(parameter_recovery(), 0);
  EXPECT_EQ(out.text(), "");
  expect_record(0, 0, 0, 8121);
  EXPECT_EQ(test::read_file(env.file()), le_record(0, 0, 0, 8121));
}

TEST(ParameterSave, KeepsTheFilePermissions) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(1, 1, 0, 8121));
  // The save writes a new file, yet the 0640 mode of the old one must carry over.
  ASSERT_EQ(::chmod(env.file().c_str(), 0640), 0);
  parameter_init();
  set_total_val(2);
  struct stat st;
  ASSERT_EQ(::stat(env.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What a crash leaves behind in the temporary's place is replaced, and a
// link planted there is not followed.
TEST(ParameterSave, LeftoverTemporaryIsNotFollowed) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(1, 1, 0, 8121));
  const std::string victim = env.at("/victim");
  test::write_file(victim, "keep me");
  // The temporary's name is a link to another file; the save must leave that file untouched and
  // remove the link.
  ASSERT_EQ(::symlink(victim.c_str(), (env.file() + ".tmp").c_str()), 0);
  parameter_init();
  EXPECT_EQ(parameter_save(), 0);
  EXPECT_EQ(test::read_file(victim), "keep me");
  EXPECT_EQ(test::read_file(env.file()), le_record(1, 1, 0, 8121));
  EXPECT_FALSE(test::file_exists(env.file() + ".tmp"));
}

// A save that cannot write all 16 bytes reports it and leaves the old file
// whole. The size limit goes on in a child so it does not hit the test's own
// files; the child's output comes back through a pipe.
TEST(ParameterSave, FailedWriteKeepsTheOldFileAndReportsFailure) {
  ParameterEnv env;
  test::write_file(env.file(), le_record(3, 2, 1, 8121));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    parameter_init();
    ::signal(SIGXFSZ, SIG_IGN);
    // An 8-byte limit is half a record, so the 16-byte write cannot complete.
    const rlimit lim{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    set_total_val(4);
    const int rc = parameter_save();
    std::fflush(stdout);
    ::_exit(rc == -1 && get_total_val() == 4 ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // A child that died from a signal would fail the WIFEXITED check instead of reporting a status.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "save did not report the failure, or lost the value in memory";
  // Two create failures: one from set_total_val's save and one from the explicit parameter_save.
  EXPECT_EQ(text, repeat(create_fail(EFBIG), 2));
  // The parent reads the file after the child has exited; the record written before the fork is
  // still intact.
  EXPECT_EQ(test::read_file(env.file()), le_record(3, 2, 1, 8121));
  EXPECT_FALSE(test::file_exists(env.file() + ".tmp"));
}

TEST(ParameterPaths, ImageFolderFollowsTheRoot) {
  test::StagedRoot root;
  // The image folder path is built under the staged root.
  EXPECT_EQ(get_ui_image_path(), root.path() + "/usr/share/zirurez/res/images/");
}

}  // namespace
