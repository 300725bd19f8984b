/*
 * Starts a launcher program as a child process with a rebuilt environment, its stdout and stderr
 * appended to a log and its stdin from /dev/null, and tracks the child's pid until it exits or is
 * stopped. It also reads the DRM double's state file into a plane of XRGB words and writes such
 * words as an RGB PNG. console_process keeps the pid in pid_, which is -1 once the child is reaped
 * or failed to start. running() and stop() both reap the child, so its pid is waited for once.
 * read_plane and write_words_png share no state with the process.
 */
#include "host/runs/console_screens/console_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "drm_double.h"
#include "host/makers/png_write/png_write.h"

// The caller's environment, read entry by entry to build the child's.
extern char** environ;

namespace zr::screens {

console_process::console_process(const run_paths& paths, const std::string& root,
                                 const std::string& log, const std::vector<std::string>& extra)
    : root_(root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // The caller's own settings of these must not reach the console.
    static const char* const kOwn[] = {"ZIRUREZ_ROOT=",     "LD_PRELOAD=",       "ZR_DRMDOUBLE_STATE=",
                                       "ALSA_CONFIG_PATH=", "ZIRUREZ_ALSA_FILE=", "ASAN_OPTIONS="};
    bool own = false;
    // An entry is dropped when it starts with any prefix, '=' included, so "LD_PRELOAD=x" is
    // dropped but "LD_PRELOADX=1" is kept.
    for (const char* k : kOwn) own = own || std::strncmp(*e, k, std::strlen(k)) == 0;
    if (!own) env.emplace_back(*e);
  }
  env.push_back("ZIRUREZ_ROOT=" + root);
  env.push_back("LD_PRELOAD=" + paths.preload);
  env.push_back("ZR_DRMDOUBLE_STATE=" + state_file());
  env.push_back("ALSA_CONFIG_PATH=" + paths.alsa_conf);
  env.push_back("ZIRUREZ_ALSA_FILE=" + root + "/tones.raw");
  // A sanitizer build's launcher: the double comes before the runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // With ASAN_OPTIONS unset this yields "ASAN_OPTIONS=:verify_asan_link_order=0"; a set value
  // keeps its options ahead of the added one.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  // Entries of extra come after the fixed ones; a name repeated there is not removed from the
  // earlier entries.
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // The pointers point into env's strings, so env must not grow or be destroyed before posix_spawn
  // has run.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The actions run in order in the child: the log is opened on fd 1, then fd 2 is made a copy of
  // it, so both streams append to the log.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::string program = paths.program;
  char* argv[] = {program.data(), nullptr};
  // posix_spawn reports failure by its return value; pid_ is reset so that started() is false.
  if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

console_process::~console_process() { stop(); }

bool console_process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG this returns 0 while the child runs; when it returns the pid, the child has been
  // reaped and that pid must not be waited on again.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void console_process::stop() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  // Up to 100 polls 20 ms apart, about two seconds, for the child to end on SIGTERM before it is
  // killed.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

plane read_plane(const std::string& state_file) {
  plane p;
  const auto frame = drmdouble::read_state_file(state_file);
  // A missing state file or a frame of zero width or height gives an empty plane.
  if (!frame || frame->width == 0 || frame->height == 0) return p;
  p.width = frame->width;
  p.height = frame->height;
  // The words are row-major: pixel (x, y) is word y * width + x, so (2, 1) of a 1280-wide frame is
  // word 1282.
  p.words.resize(std::size_t(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) p.words[std::size_t(y) * p.width + x] = frame->pixel(x, y);
  return p;
}

bool write_words_png(const std::string& path, const std::vector<uint32_t>& words, uint32_t width,
                     uint32_t height) {
  // Returns false before converting anything when words does not hold exactly width x height
  // entries.
  if (words.size() != std::size_t(width) * height) return false;
  std::vector<unsigned char> rgb(words.size() * 3);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Bits 16 to 23 give red, 8 to 15 green and 0 to 7 blue, and the top byte is dropped, so
    // 0xFF336699 becomes the bytes 33 66 99.
    rgb[i * 3 + 0] = static_cast<unsigned char>(words[i] >> 16);
    rgb[i * 3 + 1] = static_cast<unsigned char>(words[i] >> 8);
    rgb[i * 3 + 2] = static_cast<unsigned char>(words[i]);
  }
  pngwrite::PngPicture pic;
  pic.width = width;
  pic.height = height;
  pic.rows = rgb.data();
  // Rows are packed with no padding, three bytes per pixel.
  pic.stride = std::size_t(width) * 3;
  return pngwrite::write_png_file(path, pic);
}

}  // namespace zr::screens
