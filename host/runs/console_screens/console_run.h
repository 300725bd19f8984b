// The launcher program on a staged console root, as the tour and the
// simulator run it: the DRM device double preloaded with its state in
// "<root>/drm.state", key tones into a file device, its output in a log.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zr::screens {

struct run_paths {
  std::string program;     // the launcher (or display mode)
  std::string preload;     // libzr_drm_double_preload.so
  std::string alsa_conf;   // host/doubles/alsa/asound.conf
};

class console_process {
 public:
  // Starts `paths.program` with ZIRUREZ_ROOT=root; output appended to `log`.
  // `extra` adds "NAME=value" entries to its environment.
  console_process(const run_paths& paths, const std::string& root, const std::string& log,
                  const std::vector<std::string>& extra = {});
  // Stops it (SIGTERM, then SIGKILL) if it still runs.
  ~console_process();
  console_process(const console_process&) = delete;
  console_process& operator=(const console_process&) = delete;

  bool started() const { return pid_ > 0; }
  bool running();
  void stop();
  std::string state_file() const { return root_ + "/drm.state"; }

 private:
  std::string root_;
  pid_t pid_ = -1;
};

// What the plane of a state file shows, as 0xXXRRGGBB words, with its size;
// empty when nothing is shown.
struct plane {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> words;
};
plane read_plane(const std::string& state_file);

// An RGB PNG of `words` (width x height). False when it cannot be written.
bool write_words_png(const std::string& path, const std::vector<uint32_t>& words, uint32_t width,
                     uint32_t height);

}  // namespace zr::screens
