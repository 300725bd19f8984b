// The launcher program's picture cache on a staged console: the first start
// writes an entry for each of the menu's pictures, the next reads them all
// and writes nothing; a picture replaced with its size and times kept is
// shown as it is now; an entry whose picture is gone goes; entries made
// unreadable are decoded and written again; and a folder that is missing,
// read-only or full is said once, and the menu comes up as without a cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/png.h"
#include "input/key_codes.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/picture_files.h"

namespace {

using zr::test::eventually;

class PictureCacheProgram : public zr::test::StagedConsoleTest {
 protected:
  std::string images = root.at("/usr/share/zirurez/res/images/");
  std::string folder = root.at("/var/cache/zirurez");

  // The summary the launcher gives once its cache is up to date.
  std::string summary(int read, int written, int removed) const {
    return "picture cache " + folder + ": " + std::to_string(read) + " of 11 pictures read from it, " +
           std::to_string(written) + " written, " + std::to_string(removed) + " removed\n";
  }
  // A start that shows the menu `want` and brings the cache up to date:
  // what it said.
  std::string start(const zr::test::frame_words& want) {
    zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
    EXPECT_EQ(settles_on(p, want), "") << p.out() << p.err();
    EXPECT_TRUE(eventually(p, [&] { return p.out().find(" removed\n") != std::string::npos; })) << p.out();
    EXPECT_EQ(p.err(), "");
    return p.out();
  }
  // The lines of what the launcher said that are about its picture cache.
  static std::vector<std::string> cache_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = out.find("picture cache ", at)) != std::string::npos;) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at + 1));
      at = end;
    }
    return lines;
  }
  // Each entry with what would change were it written again.
  std::map<std::string, std::pair<ino_t, long long>> entries() const {
    std::map<std::string, std::pair<ino_t, long long>> all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      struct stat st{};
      ::stat(e.path().c_str(), &st);
      all[e.path().filename()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return all;
  }
  // A mount namespace of this test's own, for file systems over the folder.
  static bool private_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
};

TEST_F(PictureCacheProgram, TheFirstStartWritesEveryPictureAndTheNextReadsThemAllAndWritesNothing) {
  zr::test::frame_composer frames(root.path());
  EXPECT_EQ(cache_lines(start(frames.menu(0))), std::vector<std::string>{summary(0, 11, 0)});
  const auto written = entries();
  EXPECT_EQ(written.size(), 11u);
  EXPECT_EQ(cache_lines(start(frames.menu(0))), std::vector<std::string>{summary(11, 0, 0)});
  EXPECT_EQ(entries(), written);
}

// Changes the colours of a palette PNG where they lie, in its PLTE chunk, so
// the file keeps its size; its times are put back as they were.
void recolour_in_place(const std::string& path) {
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string png = zr::test::read_file(path);
  const std::size_t type = png.find("PLTE");
  ASSERT_NE(type, std::string::npos);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
  const std::size_t length = std::size_t(byte(type - 4)) << 24 | byte(type - 3) << 16 | byte(type - 2) << 8 | byte(type - 1);
  for (std::size_t i = 0; i < length; ++i) png[type + 4 + i] = static_cast<char>(255 - byte(type + 4 + i));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + type), static_cast<uInt>(length + 4));
  for (int i = 0; i < 4; ++i) png[type + 4 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
  ASSERT_TRUE(zr::test::write_file(path, png));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(PictureCacheProgram, APictureReplacedWithItsSizeAndTimesKeptIsShownAsItIsNow) {
  // Game 0's icon as a palette picture, whose colours can change in place.
  const std::string icon = images + "game_0.png";
  int w = 0, h = 0;
  ASSERT_EQ(fh_png_getsize(icon.c_str(), &w, &h), 0);
  zr::test::Planes planes;
  planes.width = w;
  planes.height = h;
  planes.rgb.resize(std::size_t(w) * h * 3);
  unsigned char* alpha = nullptr;
  ASSERT_EQ(fh_png_load(icon.c_str(), planes.rgb.data(), &alpha, w, h), 0);
  planes.alpha.assign(alpha, alpha + std::size_t(w) * h);
  std::free(alpha);
  zr::test::write_planes_png(icon, planes, {3, 8, false, true});
  zr::test::frame_words before;
  {
    zr::test::frame_composer frames(root.path());
    before = frames.menu(0);
  }
  start(before);

  ASSERT_NO_FATAL_FAILURE(recolour_in_place(icon));
  zr::test::frame_composer frames(root.path());
  ASSERT_NE(frames.menu(0), before);
  EXPECT_EQ(cache_lines(start(frames.menu(0))), std::vector<std::string>{summary(10, 1, 1)});
  EXPECT_EQ(entries().size(), 11u);
}

TEST_F(PictureCacheProgram, AnEntryWhosePictureIsGoneGoesAndThePictureShowsNothing) {
  {
    // One composer at a time: the frames are drawn with the launcher's own records.
    zr::test::frame_composer frames(root.path());
    start(frames.menu(0));
  }
  ASSERT_EQ(::unlink((images + "game_3.png").c_str()), 0);
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_TRUE(eventually(p, [&] { return p.out().find(" removed\n") != std::string::npos; })) << p.out();
  EXPECT_EQ(cache_lines(p.out()), std::vector<std::string>{summary(10, 0, 1)});
  EXPECT_NE(p.err().find(images + "game_3.png"), std::string::npos) << p.err();
  EXPECT_EQ(entries().size(), 10u);
  // Game 3 highlighted: the background alone, as without its picture.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  zr::test::frame_composer now(root.path());
  EXPECT_EQ(settles_on(p, now.menu(3)), "");
}

TEST_F(PictureCacheProgram, EntriesMadeUnreadableAreDecodedAgainAndWrittenAnew) {
  zr::test::frame_composer frames(root.path());
  start(frames.menu(0));
  for (const auto& [name, stamp] : entries()) {
    const std::string path = folder + "/" + name;
    std::string bytes = zr::test::read_file(path);
    bytes[bytes.size() / 3] ^= 0x10;
    ASSERT_TRUE(zr::test::write_file(path, bytes));
  }
  EXPECT_EQ(cache_lines(start(frames.menu(0))), std::vector<std::string>{summary(0, 11, 0)});
  EXPECT_EQ(cache_lines(start(frames.menu(0))), std::vector<std::string>{summary(11, 0, 0)});
}

TEST_F(PictureCacheProgram, AMissingFolderIsSaidOnceAndTheMenuComesUpAsWithout) {
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out();
  AWAIT_MONITOR(p);
  EXPECT_EQ(cache_lines(p.out()), std::vector<std::string>{"picture cache " + folder +
                                                           ": No such file or directory; pictures are decoded at "
                                                           "every start\n"});
  EXPECT_EQ(p.err(), "");
  EXPECT_FALSE(zr::test::file_exists(folder));
}

TEST_F(PictureCacheProgram, AReadOnlyFolderIsSaidOnceAndTheMenuComesUpAsWithout) {
  if (!private_mounts()) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  zr::test::frame_composer frames(root.path());
  EXPECT_EQ(cache_lines(start(frames.menu(0))),
            (std::vector<std::string>{"picture cache " + folder +
                                          ": Read-only file system; pictures not found in it are decoded again at "
                                          "the next start\n",
                                      summary(0, 0, 0)}));
  EXPECT_TRUE(entries().empty());
}

TEST_F(PictureCacheProgram, AFullFolderIsSaidOnceLeavesNoPartAndTheMenuComesUpAsWithout) {
  if (!private_mounts()) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  // Room for no entry of a full-screen picture.
  ASSERT_EQ(::mount("zr-full", folder.c_str(), "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
  zr::test::frame_composer frames(root.path());
  EXPECT_EQ(cache_lines(start(frames.menu(0))),
            (std::vector<std::string>{"picture cache " + folder +
                                          ": No space left on device; pictures not found in it are decoded again at "
                                          "the next start\n",
                                      summary(0, 0, 0)}));
  EXPECT_TRUE(entries().empty());
}

}  // namespace
