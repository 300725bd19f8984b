// The picture cache: an entry gives back exactly the record the decode gave,
// for every form and kind of picture; an entry that is cut, changed, of
// another version, display or content, or not one at all is refused whole;
// the folder's failures are said once and change nothing else; and a writer
// killed at any of its steps leaves the old entry or none, never a part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/picture_cache.h"
#include "image/picture_loader.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::picture_cache;
using zr::picture_key;
using zr::test::Planes;
using bytes = std::vector<unsigned char>;

constexpr int kFrameW = 1280, kFrameH = 720;

bytes file_bytes(const std::string& path) {
  const std::string s = zr::test::read_file(path);
  return bytes(s.begin(), s.end());
}

// Opaque where |dx| + |dy| is within the shape's reach, with a soft edge,
// clear around it: a picture kept by rows, as the menu's icons are.
Planes diamond(int w, int h) {
  Planes p = zr::test::make_planes(w, h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = std::abs(2 * x - w) * h / w + std::abs(2 * y - h);
      p.alpha[std::size_t(y) * w + x] = d >= h ? 0 : static_cast<unsigned char>(std::min(255, (h - d) * 40));
    }
  }
  return p;
}

Planes with_alpha(int w, int h, unsigned char a) {
  Planes p = zr::test::make_planes(w, h, true);
  std::fill(p.alpha.begin(), p.alpha.end(), a);
  return p;
}

// One picture of each kind the loader keeps differently, and the forms it is
// loaded in.
struct kind {
  std::string file;
  std::vector<bmap_form> forms;
};

std::vector<kind> write_kinds(const zr::test::TempDir& dir) {
  using zr::test::PngKind;
  zr::test::write_planes_png(dir.at("diamond.png"), diamond(200, 150), PngKind{6, 8});
  zr::test::write_planes_png(dir.at("opaque_alpha.png"), with_alpha(40, 30, 255), PngKind{6, 8});
  zr::test::write_planes_png(dir.at("clear.png"), with_alpha(20, 10, 0), PngKind{6, 8});
  zr::test::write_planes_png(dir.at("rgb.png"), zr::test::make_planes(33, 21, false), PngKind{2, 8});
  zr::test::write_planes_png(dir.at("palette.png"), zr::test::make_planes(24, 16, true), PngKind{3, 8, false, true});
  zr::test::write_planes_png(dir.at("interlaced.png"), zr::test::make_planes(37, 23, true), PngKind{6, 8, true});
  zr::test::write_jpeg(dir.at("photo.jpg"), zr::test::make_planes(40, 24, false));
  // As large as the screen: a record of many chunks.
  zr::test::write_planes_png(dir.at("screen.png"), zr::test::make_planes(1280, 720, false), PngKind{2, 8});
  const std::vector<bmap_form> all = {bmap_form::converted, bmap_form::fullscreen, bmap_form::rgb};
  return {{"diamond.png", all},       {"opaque_alpha.png", all}, {"clear.png", all}, {"rgb.png", all},
          {"palette.png", all},       {"interlaced.png", all},   {"photo.jpg", all},
          {"screen.png", {bmap_form::fullscreen}}};
}

std::string form_name(bmap_form f) {
  return f == bmap_form::converted ? "converted" : f == bmap_form::fullscreen ? "fullscreen" : "rgb";
}

// Every field and every byte drawing reads, the same in both records.
void expect_same_record(const bmap& a, const bmap& b, bmap_form form, const std::string& what) {
  ASSERT_NE(a.fb_data, nullptr) << what;
  ASSERT_NE(b.fb_data, nullptr) << what;
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.height, b.height) << what;
  EXPECT_EQ(a.pos_x, b.pos_x) << what;
  EXPECT_EQ(a.pos_y, b.pos_y) << what;
  EXPECT_EQ(a.crop_x, b.crop_x) << what;
  EXPECT_EQ(a.crop_y, b.crop_y) << what;
  EXPECT_EQ(a.picture_width, b.picture_width) << what;
  EXPECT_EQ(a.reserved, b.reserved) << what;
  EXPECT_EQ(a.rgb_data == a.fb_data, b.rgb_data == b.fb_data) << what;
  EXPECT_EQ(a.rgb_data == nullptr, b.rgb_data == nullptr) << what;
  ASSERT_EQ(a.alpha_data == nullptr, b.alpha_data == nullptr) << what;
  ASSERT_EQ(a.rows == nullptr, b.rows == nullptr) << what;
  const unsigned long kept = bmap_kept_pixels(&a);
  ASSERT_EQ(kept, bmap_kept_pixels(&b)) << what;
  const std::size_t pixel = form == bmap_form::rgb ? 3 : 4;
  EXPECT_EQ(std::memcmp(a.fb_data, b.fb_data, kept * pixel), 0) << what;
  if (a.alpha_data) {
    EXPECT_EQ(std::memcmp(a.alpha_data, b.alpha_data, kept), 0) << what;
  }
  if (a.rows) {
    EXPECT_EQ(std::memcmp(a.rows, b.rows, std::size_t(a.height) * sizeof(bmap_row)), 0) << what;
  }
}

struct loaded {
  bmap bm{};
  loaded() = default;
  loaded(const loaded&) = delete;
  ~loaded() { unload_image(&bm); }
};

class PictureCache : public testing::Test {
 protected:
  zr::test::TempDir dir;
  std::string folder = dir.at("cache");
  void SetUp() override { ASSERT_TRUE(zr::test::make_dirs(folder)); }

  // `file` decoded as the loader decodes it, at (x, y).
  void decode(const std::string& file, bmap_form form, bmap* bm, int x = 0, int y = 0) {
    zr::test::CaptureStderr quiet;
    ASSERT_EQ(load_picture({file.c_str()}, bm, x, y, form), IMAGE_OK) << file;
  }
  picture_key key_of(const std::string& file, bmap_form form) {
    return zr::make_picture_key(file_bytes(file), form, kFrameW, kFrameH);
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PictureCache, AnEntryGivesBackTheDecodedRecordForEveryFormAndKind) {
  for (const kind& k : write_kinds(dir)) {
    for (bmap_form form : k.forms) {
      const std::string what = k.file + " " + form_name(form);
      const std::string path = dir.at(k.file);
      loaded decoded, from_entry, from_folder;
      ASSERT_NO_FATAL_FAILURE(decode(path, form, &decoded.bm, 7, -5)) << what;
      const picture_key key = key_of(path, form);
      const bytes entry = zr::encode_picture_entry(key, decoded.bm);
      ASSERT_FALSE(entry.empty()) << what;
      ASSERT_TRUE(zr::decode_picture_entry(entry, key, &from_entry.bm, 7, -5)) << what;
      expect_same_record(decoded.bm, from_entry.bm, form, what);

      picture_cache cache(folder, kFrameW, kFrameH);
      ASSERT_TRUE(cache.write(key, decoded.bm)) << what;
      const picture_cache again(folder, kFrameW, kFrameH);
      ASSERT_TRUE(again.read(key, &from_folder.bm, 7, -5)) << what;
      expect_same_record(decoded.bm, from_folder.bm, form, what);
    }
  }
}

TEST_F(PictureCache, TheKeyIsTheContentTheFormAndTheFrameAndNamesAnEntryForEach) {
  zr::test::write_planes_png(dir.at("a.png"), diamond(64, 48), {6, 8});
  bytes a = file_bytes(dir.at("a.png"));
  const picture_key k = zr::make_picture_key(a, bmap_form::converted, kFrameW, kFrameH);
  EXPECT_EQ(zr::picture_entry_name(k), zr::picture_entry_name(zr::make_picture_key(a, bmap_form::converted, kFrameW, kFrameH)));
  // One byte of the same length otherwise, as a file replaced with its size
  // and times kept: another key and another entry.
  a[a.size() / 2] ^= 1;
  const picture_key changed = zr::make_picture_key(a, bmap_form::converted, kFrameW, kFrameH);
  EXPECT_EQ(changed.source_size, k.source_size);
  EXPECT_NE(std::memcmp(changed.source_hash, k.source_hash, sizeof k.source_hash), 0);
  a[a.size() / 2] ^= 1;
  std::vector<std::string> names;
  for (const picture_key& other : {changed, zr::make_picture_key(a, bmap_form::fullscreen, kFrameW, kFrameH),
                                   zr::make_picture_key(a, bmap_form::converted, 1920, 1080)}) {
    names.push_back(zr::picture_entry_name(other));
    EXPECT_NE(names.back(), zr::picture_entry_name(k));
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_TRUE(zr::picture_entry_name(k).ends_with(".zrpic"));
}

// An entry that is not whole and sound for the key is refused, and the
// record stays as it was.
class PictureCacheFaults : public PictureCache {
 protected:
  std::string path = dir.at("diamond.png");
  loaded decoded;
  picture_key key;
  bytes entry;
  void SetUp() override {
    PictureCache::SetUp();
    zr::test::write_planes_png(path, diamond(90, 60), {6, 8});
    ASSERT_NO_FATAL_FAILURE(decode(path, bmap_form::converted, &decoded.bm));
    key = key_of(path, bmap_form::converted);
    entry = zr::encode_picture_entry(key, decoded.bm);
    ASSERT_FALSE(entry.empty());
  }
  bool accepted(const bytes& e, const picture_key& k) {
    bmap bm{};
    bm.pos_x = 1234;
    const bool ok = zr::decode_picture_entry(e, k, &bm, 0, 0);
    if (!ok) {
      EXPECT_TRUE(bm.fb_data == nullptr && bm.alpha_data == nullptr && bm.rows == nullptr && bm.pos_x == 1234);
    }
    unload_image(&bm);
    return ok;
  }
  bool accepted(const bytes& e) { return accepted(e, key); }
  // The header's 32-bit field at `offset` set to `value`, the checksum made
  // anew: what a writer of another build, or a forger, would leave.
  bytes resealed(std::size_t offset, std::uint32_t value) const {
    bytes e = entry;
    std::memcpy(e.data() + offset, &value, sizeof value);
    zr::seal_picture_entry(e);
    return e;
  }
};

TEST_F(PictureCacheFaults, CutAtAnyLengthIsRefused) {
  ASSERT_TRUE(accepted(entry));
  for (std::size_t n = 0; n < entry.size(); ++n)
    EXPECT_FALSE(accepted(bytes(entry.begin(), entry.begin() + std::ptrdiff_t(n)))) << "cut to " << n;
  bytes longer = entry;
  longer.push_back(0);
  EXPECT_FALSE(accepted(longer));
}

TEST_F(PictureCacheFaults, AnyByteChangedIsRefused) {
  for (std::size_t i = 0; i < entry.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80}) {
      bytes e = entry;
      e[i] ^= flip;
      EXPECT_FALSE(accepted(e)) << "byte " << i << " ^ " << int(flip);
    }
  }
}

TEST_F(PictureCacheFaults, AnotherVersionDisplayFormFrameOrContentIsRefused) {
  // The layout version (after the 8-byte magic), sealed anew.
  EXPECT_FALSE(accepted(resealed(8, 2)));
  EXPECT_FALSE(accepted(resealed(8, 0)));
  // The display's pixel format in the header (after the hash and size).
  EXPECT_FALSE(accepted(resealed(44, 'R' | 'G' << 8 | '1' << 16 | '6' << 24)));
  // Keys of another frame, form or content.
  picture_key other = key;
  other.frame_width = 1920;
  EXPECT_FALSE(accepted(entry, other));
  other = key;
  other.form = bmap_form::fullscreen;
  EXPECT_FALSE(accepted(entry, other));
  other = key;
  other.source_hash[5] ^= 1;
  EXPECT_FALSE(accepted(entry, other));
  other = key;
  other.source_size += 1;
  EXPECT_FALSE(accepted(entry, other));
}

TEST_F(PictureCacheFaults, ForeignBytesAndSealedNonsenseAreRefused) {
  EXPECT_FALSE(accepted({}));
  EXPECT_FALSE(accepted(file_bytes(path)));
  EXPECT_FALSE(accepted(bytes(entry.size(), 0)));
  // The record's numbers, each made wrong and sealed: a rectangle, planes or
  // sections that do not match what is stored, or past the picture limits.
  // (Another place for the same rectangle is a sound record: it is only
  // loaded without harm.)
  for (std::size_t offset = 56; offset < 128; offset += 4) {
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 4097u}) {
      if (std::memcmp(entry.data() + offset, &value, sizeof value) == 0) continue;
      const bool place = offset == 64 || offset == 68 || offset == 72;  // crop_x, crop_y, picture_width
      const bool taken = accepted(resealed(offset, value));
      if (!place) {
        EXPECT_FALSE(taken) << "field at " << offset << " = " << value;
      }
    }
  }
}

TEST_F(PictureCacheFaults, ARowTableOutsideItsRectangleIsRefusedEvenSealed) {
  ASSERT_NE(decoded.bm.rows, nullptr);
  // The decoded record's pixels, lent to one with a row table of its own.
  bmap bent;
  static_cast<bmap_fields&>(bent) = decoded.bm;
  std::vector<bmap_row> rows(decoded.bm.rows, decoded.bm.rows + decoded.bm.height);
  rows[3].x1 = bent.width + 1;
  rows[3].x0 += 1;  // the same number of pixels
  bent.rows = rows.data();
  EXPECT_FALSE(accepted(zr::encode_picture_entry(key, bent)));
  bent.rgb_data = bent.fb_data = bent.alpha_data = nullptr;
  bent.rows = nullptr;
}

// The folder: what keeps it from working is said once, and the pictures are
// then decoded as without it.
TEST_F(PictureCache, AMissingFolderIsSaidOnceAndNothingIsReadOrWritten) {
  zr::test::write_planes_png(dir.at("a.png"), diamond(64, 48), {6, 8});
  loaded decoded, read;
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("a.png"), bmap_form::converted, &decoded.bm));
  const std::string missing = dir.at("nowhere");
  zr::test::CaptureStdout out;
  picture_cache cache(missing, kFrameW, kFrameH);
  EXPECT_FALSE(cache.usable());
  const picture_key key = key_of(dir.at("a.png"), bmap_form::converted);
  EXPECT_FALSE(cache.write(key, decoded.bm));
  EXPECT_FALSE(cache.read(key, &read.bm, 0, 0));
  EXPECT_EQ(cache.remove_all_but({}), 0);
  EXPECT_EQ(out.text(), "picture cache " + missing + ": No such file or directory; pictures are decoded at every start\n");
  EXPECT_FALSE(zr::test::file_exists(missing));
}

TEST_F(PictureCache, OnlyTheEntriesOfTheCurrentPicturesAndNothingElseOfTheFolderStay) {
  zr::test::write_planes_png(dir.at("a.png"), diamond(64, 48), {6, 8});
  zr::test::write_planes_png(dir.at("b.png"), diamond(30, 20), {6, 8});
  loaded a, b;
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("a.png"), bmap_form::converted, &a.bm));
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("b.png"), bmap_form::converted, &b.bm));
  const picture_key ka = key_of(dir.at("a.png"), bmap_form::converted);
  const picture_key kb = key_of(dir.at("b.png"), bmap_form::converted);
  picture_cache cache(folder, kFrameW, kFrameH);
  ASSERT_TRUE(cache.write(ka, a.bm));
  ASSERT_TRUE(cache.write(kb, b.bm));
  const std::string unfinished = zr::picture_entry_name(kb).substr(0, 32) + ".zrpic.tmp";
  ASSERT_TRUE(zr::test::write_file(folder + "/" + unfinished, "half an entry"));
  ASSERT_TRUE(zr::test::write_file(folder + "/notes.txt", "not the cache's"));
  EXPECT_EQ(cache.remove_all_but(std::vector<picture_key>{ka}), 2);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{zr::picture_entry_name(ka), "notes.txt"}));
}

// A mount namespace of this test's own, for file systems it mounts over the
// folder; false where that is not allowed.
bool private_mounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(PictureCache, AReadOnlyFolderIsReadAndItsRefusalSaidOnce) {
  if (!private_mounts()) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  zr::test::write_planes_png(dir.at("a.png"), diamond(64, 48), {6, 8});
  zr::test::write_planes_png(dir.at("b.png"), diamond(30, 20), {6, 8});
  loaded a, b, read;
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("a.png"), bmap_form::converted, &a.bm));
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("b.png"), bmap_form::converted, &b.bm));
  const picture_key ka = key_of(dir.at("a.png"), bmap_form::converted);
  const picture_key kb = key_of(dir.at("b.png"), bmap_form::converted);
  ASSERT_TRUE(picture_cache(folder, kFrameW, kFrameH).write(ka, a.bm));
  // The folder bound over itself, read-only.
  ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  zr::test::CaptureStdout out;
  picture_cache cache(folder, kFrameW, kFrameH);
  ASSERT_TRUE(cache.usable());
  ASSERT_TRUE(cache.read(ka, &read.bm, 0, 0));
  expect_same_record(a.bm, read.bm, bmap_form::converted, "read-only");
  EXPECT_FALSE(cache.write(kb, b.bm));
  EXPECT_FALSE(cache.write(kb, b.bm));
  EXPECT_EQ(cache.remove_all_but({}), 0);
  EXPECT_EQ(out.text(), "picture cache " + folder +
                            ": Read-only file system; pictures not found in it are decoded again at the next start\n");
  EXPECT_EQ(folder_names(), std::vector<std::string>{zr::picture_entry_name(ka)});
}

TEST_F(PictureCache, AFullFolderKeepsWhatItHasLeavesNoPartAndIsSaidOnce) {
  if (!private_mounts()) GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  // A file system of 64 KiB: a small entry fits, a large one does not.
  ASSERT_EQ(::mount("zr-full", folder.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  zr::test::write_planes_png(dir.at("small.png"), diamond(30, 20), {6, 8});
  zr::test::write_planes_png(dir.at("large.png"), zr::test::make_planes(300, 200, false), {2, 8});
  loaded small, large, read;
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("small.png"), bmap_form::converted, &small.bm));
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("large.png"), bmap_form::fullscreen, &large.bm));
  const picture_key ks = key_of(dir.at("small.png"), bmap_form::converted);
  const picture_key kl = key_of(dir.at("large.png"), bmap_form::fullscreen);
  zr::test::CaptureStdout out;
  picture_cache cache(folder, kFrameW, kFrameH);
  ASSERT_TRUE(cache.write(ks, small.bm));
  EXPECT_FALSE(cache.write(kl, large.bm));
  // Nothing more is tried once a write has failed.
  EXPECT_FALSE(cache.write(ks, small.bm));
  EXPECT_EQ(out.text(), "picture cache " + folder +
                            ": No space left on device; pictures not found in it are decoded again at the next start\n");
  EXPECT_EQ(folder_names(), std::vector<std::string>{zr::picture_entry_name(ks)});
  ASSERT_TRUE(picture_cache(folder, kFrameW, kFrameH).read(ks, &read.bm, 0, 0));
  expect_same_record(small.bm, read.bm, bmap_form::converted, "full");
}

// Runs `work` in a child that this test traces, and kills it as it enters
// its system call number `kill_at` (counted from 1 once `work` begins; 0:
// never). Returns how many calls it entered, or -1 where this process may
// not trace a child (an emulator).
int run_killed_at(int kill_at, const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) return -1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int calls = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return -1;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return calls;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return -1;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (++calls == kill_at) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return calls;
    }
  }
}

TEST_F(PictureCache, AWriterKilledAtAnyStepLeavesTheOldEntryOrNoneAndNeverAPart) {
  zr::test::write_planes_png(dir.at("icon.png"), diamond(200, 150), {6, 8});
  zr::test::write_planes_png(dir.at("other.png"), diamond(120, 90), {6, 8});
  loaded fresh, old;
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("icon.png"), bmap_form::converted, &fresh.bm));
  ASSERT_NO_FATAL_FAILURE(decode(dir.at("other.png"), bmap_form::converted, &old.bm));
  const picture_key key = key_of(dir.at("icon.png"), bmap_form::converted);
  const std::string entry = folder + "/" + zr::picture_entry_name(key);
  // As an entry left by another build: sound, but another record.
  const bytes old_entry = zr::encode_picture_entry(key, old.bm);
  const auto write_fresh = [&] { picture_cache(folder, kFrameW, kFrameH).write(key, fresh.bm); };

  const int steps = run_killed_at(0, write_fresh);
  if (steps < 0) GTEST_SKIP() << "this process cannot trace a child here (an emulator)";
  ASSERT_GT(steps, 6);  // open, the writes, sync, close, rename, sync of the folder
  for (bool with_old : {false, true}) {
    for (int at = 1; at <= steps + 1; ++at) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
      if (with_old) {
        ASSERT_TRUE(zr::test::write_file(entry, old_entry));
      }
      run_killed_at(at, write_fresh);
      const std::string when = std::string(with_old ? "over an old entry" : "alone") + ", killed at call " +
                               std::to_string(at) + " of " + std::to_string(steps);
      // The next start: the old record, the new one, or none, whole.
      loaded read;
      picture_cache next(folder, kFrameW, kFrameH);
      if (next.read(key, &read.bm, 0, 0)) {
        const bool is_fresh = read.bm.width == fresh.bm.width;
        expect_same_record(is_fresh ? fresh.bm : old.bm, read.bm, bmap_form::converted, when);
      } else {
        EXPECT_FALSE(with_old) << when << ": the old entry is gone";
        EXPECT_FALSE(zr::test::file_exists(entry)) << when << ": an entry there but not read";
      }
      // What was left unfinished goes with the next clean-up.
      next.remove_all_but(std::vector<picture_key>{key});
      for (const std::string& name : folder_names()) {
        EXPECT_EQ(name, zr::picture_entry_name(key)) << when;
      }
    }
  }
}

// Many pictures through the loader: decoded on every core and the same
// records as one load at a time, whether all are waited for or only the one
// a first screen shows, the rest left to load behind it; the next loader
// takes them all from the cache; a picture that is gone takes its entry
// with it.
TEST_F(PictureCache, TheLoaderGivesTheRecordsOfLoadPictureFromTheCacheOnTheNextStart) {
  const std::vector<kind> kinds = write_kinds(dir);
  struct job_spec {
    std::string path;
    bmap_form form;
  };
  std::vector<job_spec> specs;
  for (const kind& k : kinds) specs.push_back({dir.at(k.file), k.forms[specs.size() % k.forms.size()]});
  specs.push_back({dir.at("missing.png"), bmap_form::converted});
  std::vector<loaded> want(specs.size());
  {
    zr::test::CaptureStderr quiet;
    for (std::size_t i = 0; i < specs.size(); ++i)
      load_picture({specs[i].path.c_str()}, &want[i].bm, 3, 4, specs[i].form);
  }
  const auto load_all = [&](std::vector<loaded>& got, bool first_screen_only = false) {
    picture_cache cache(folder, kFrameW, kFrameH);
    zr::picture_loader loader(&cache);
    std::vector<zr::picture_job> jobs;
    const std::size_t shown = 1;  // the first screen's picture
    for (std::size_t i = 0; i < specs.size(); ++i)
      jobs.push_back({specs[i].path, &got[i].bm, specs[i].form, 3, 4, first_screen_only && i == shown});
    zr::test::CaptureStdout out;
    zr::test::CaptureStderr err;
    loader.start(std::move(jobs));
    if (first_screen_only) {
      loader.wait_for({&got[shown].bm});
      expect_same_record(want[shown].bm, got[shown].bm, specs[shown].form, "waited for alone");
    } else {
      loader.finish();
    }
    loader.finish_in_background();
    loader.wait_stored();
    EXPECT_NE(err.text().find(dir.at("missing.png")), std::string::npos);
    return out.text();
  };
  const std::string n = std::to_string(specs.size());
  for (const char* run : {"first", "second"}) {
    std::vector<loaded> got(specs.size());
    const bool first = std::string(run) == "first";
    const std::string said = load_all(got, first);
    EXPECT_EQ(said, "picture cache " + folder + ": " + (first ? "0" : std::to_string(kinds.size())) + " of " + n +
                        " pictures read from it, " + (first ? std::to_string(kinds.size()) : "0") + " written, 0 removed\n");
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (!want[i].bm.fb_data) {
        EXPECT_EQ(got[i].bm.fb_data, nullptr);
        continue;
      }
      expect_same_record(want[i].bm, got[i].bm, specs[i].form, std::string(run) + " " + specs[i].path);
    }
  }
  // A picture gone: its entry goes at the next clean-up.
  std::filesystem::remove(specs[0].path);
  std::vector<loaded> got(specs.size());
  zr::test::CaptureStderr quiet;
  EXPECT_EQ(load_all(got), "picture cache " + folder + ": " + std::to_string(kinds.size() - 1) + " of " + n +
                               " pictures read from it, 0 written, 1 removed\n");
  EXPECT_EQ(folder_names().size(), kinds.size() - 1);
}

}  // namespace
