// What changed in the frame on the plane, told to a device that keeps a copy
// of its own (virtio-gpu needs DIRTYFB after a write into a buffer that is
// already on screen; the board scans the memory out and refuses the request).
//
// That the frame was written is seen without the drawing code's help: while
// the frame is followed its mapping is read-only, so the first write since
// the last present faults once; the handler notes it and makes the mapping
// writable again, and the write goes ahead. Presenting an unwritten frame is
// a single load. A written one is compared row by row with a copy of what
// the device was last told, and only rows that really differ are sent; a
// frame drawn again the same costs the comparison and no request.
//
// The mapping is always protected whole: a partial mprotect splits it, and
// the kernel's shmem GEM fault handler (virtio-gpu's dumb buffers, Linux 6.1)
// takes a page by its distance from the start of the part it faults in, so
// every part after the first would be backed by the buffer's first pages.
//
// A device that refuses DIRTYFB ends the following for as long as it is
// open: the mapping is writable again and presents do nothing. Drawing and
// presenting run on one thread; the handler is safe on any thread.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/drm_display.h"

namespace {

// Clip rectangles in one request; changed rows beyond that merge.
constexpr int kMaxClips = 32;

enum class tracking : int {
  off,        // no frame
  watching,   // writes are seen through the protection
  untracked,  // the mapping cannot be made read-only: every present is a change
  refused     // the device refused DIRTYFB: it needs none
};

std::atomic<uintptr_t> g_base{0};  // first byte of the protected mapping; 0 = none
std::atomic<std::size_t> g_length{0};
std::atomic<bool> g_written{false};
std::atomic<int> g_mode{static_cast<int>(tracking::off)};

// The frame buffer followed, and its shape.
int g_fd = -1;
uint32_t g_fb_id = 0;
uint32_t g_pitch = 0, g_width = 0, g_height = 0;
bo* g_bo = nullptr;
// What the device was last told, row for row; null until it first accepted.
unsigned char* g_told = nullptr;

struct sigaction g_previous {};
bool g_handler_installed = false;

tracking mode() { return static_cast<tracking>(g_mode.load(std::memory_order_relaxed)); }
void set_mode(tracking m) { g_mode.store(static_cast<int>(m)); }

bool protect(uintptr_t base, std::size_t length, int prot) {
  return ::mprotect(reinterpret_cast<void*>(base), length, prot) == 0;
}

// Whatever ran before us, for faults that are not ours.
void chain(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: the faulting instruction runs again and ends the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
}

void on_fault(int sig, siginfo_t* info, void* context) {
  const uintptr_t base = g_base.load();
  const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
  const std::size_t length = g_length.load();
  if (info->si_code != SEGV_ACCERR || base == 0 || addr < base || addr - base >= length) {
    chain(sig, info, context);
    return;
  }
  const int saved = errno;
  g_written.store(true);
  if (!protect(base, length, PROT_READ | PROT_WRITE)) {
    // Never fault here forever.
    g_base.store(0);
    set_mode(tracking::untracked);
    chain(sig, info, context);
  }
  errno = saved;
}

bool install_handler() {
  if (g_handler_installed) return true;
  struct sigaction act {};
  act.sa_sigaction = on_fault;
  sigemptyset(&act.sa_mask);
  // A previous handler may rely on an alternate stack (sanitizers do).
  act.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  if (::sigaction(SIGSEGV, &act, &g_previous) != 0) return false;
  g_handler_installed = true;
  return true;
}

// Read-only again, so the next write is seen; false when that is refused.
bool watch() {
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_bo->map);
  g_written.store(false);
  if (!protect(base, g_length.load(), PROT_READ)) return false;
  g_base.store(base);
  return true;
}

// Stops following writes; the frame stays known unless `next` is off.
void stop_watching(tracking next) {
  const uintptr_t base = g_base.exchange(0);
  if (base) protect(base, g_length.load(), PROT_READ | PROT_WRITE);
  g_written.store(false);
  set_mode(next);
  std::free(g_told);
  g_told = nullptr;
  if (next == tracking::off) {
    g_bo = nullptr;
    g_fb_id = 0;
    g_fd = -1;
  }
}

// Rows that differ from what the device was told, as at most kMaxClips
// rectangles (the smallest gaps closed first); the copy is brought up to date.
int changed_rows(drmModeClip* clips) {
  const auto* frame = static_cast<const unsigned char*>(g_bo->map);
  const std::size_t row_bytes = std::size_t{g_width} * 4;
  int count = 0;
  uint32_t y = 0;
  while (y < g_height) {
    const std::size_t at = std::size_t{y} * g_pitch;
    if (std::memcmp(frame + at, g_told + at, row_bytes) == 0) {
      ++y;
      continue;
    }
    const uint32_t first = y;
    while (y < g_height && std::memcmp(frame + std::size_t{y} * g_pitch, g_told + std::size_t{y} * g_pitch,
                                       row_bytes) != 0)
      ++y;
    std::memcpy(g_told + std::size_t{first} * g_pitch, frame + std::size_t{first} * g_pitch,
                std::size_t{y - first} * g_pitch);
    if (count == kMaxClips) {
      // Join the two neighbours with the smallest gap to make room.
      int best = 0;
      for (int i = 1; i + 1 < count; ++i)
        if (clips[i + 1].y1 - clips[i].y2 < clips[best + 1].y1 - clips[best].y2) best = i;
      clips[best].y2 = clips[best + 1].y2;
      std::memmove(&clips[best + 1], &clips[best + 2], sizeof clips[0] * static_cast<std::size_t>(count - best - 2));
      --count;
    }
    clips[count++] = {0, static_cast<unsigned short>(first), static_cast<unsigned short>(g_width),
                      static_cast<unsigned short>(y)};
  }
  return count;
}

}  // namespace

void drm_dirty_track(drm_dev* dev, bo* b) {
  if (!dev || !b || !b->map || b->pitch == 0) return;
  if (b == g_bo && dev->fd == g_fd && b->fb_id == g_fb_id) {
    // The plane update showed the whole frame: nothing is owed to the device.
    if (mode() == tracking::watching) {
      if (g_told) std::memcpy(g_told, b->map, std::size_t{g_pitch} * g_height);
      if (!watch()) stop_watching(tracking::untracked);
    }
    return;
  }
  if (g_bo) stop_watching(tracking::off);
  g_fd = dev->fd;
  g_fb_id = b->fb_id;
  g_bo = b;
  g_pitch = b->pitch;
  g_width = std::min<uint32_t>(static_cast<uint32_t>(dev->width), b->pitch / 4);
  g_height = std::min<uint32_t>(static_cast<uint32_t>(dev->height), b->size / b->pitch);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  g_length.store((std::size_t{b->size} + page - 1) / page * page);
  if (!install_handler() || !watch()) {
    set_mode(tracking::untracked);
    return;
  }
  set_mode(tracking::watching);
  // What the plane update showed; without it every first present sends all.
  const std::size_t bytes = std::size_t{g_pitch} * g_height;
  g_told = static_cast<unsigned char*>(std::malloc(bytes));
  if (g_told) std::memcpy(g_told, b->map, bytes);
}

void drm_dirty_forget(bo* b) {
  if (b && b == g_bo) stop_watching(tracking::off);
}

void drm_flush() {
  const tracking m = mode();
  if (m == tracking::off || m == tracking::refused) return;
  // Display mode presents an unwritten frame 200 times a second: this load is all it costs.
  if (m == tracking::watching && !g_written.load(std::memory_order_relaxed)) return;

  drmModeClip clips[kMaxClips];
  int count = 0;
  if (m == tracking::watching) {
    // Writes from now on belong to the next present.
    if (!watch()) stop_watching(tracking::untracked);
    if (g_told) {
      count = changed_rows(clips);
      // Drawn again as it was: nothing to tell.
      if (count == 0) return;
    }
  }
  // No copy yet, or untracked: the whole frame (no clips).
  const int ret = drmModeDirtyFB(g_fd, g_fb_id, count ? clips : nullptr, static_cast<uint32_t>(count));
  if (ret == -ENOSYS || ret == -EOPNOTSUPP || ret == -ENOTTY) {
    // The device scans the memory out itself: nothing to tell it, now or later.
    stop_watching(tracking::refused);
    return;
  }
  if (ret != 0) {
    // Another refusal (another program is master): all of it again at the next present.
    std::free(g_told);
    g_told = nullptr;
    g_written.store(true);
    return;
  }
  if (!g_told && mode() == tracking::watching) {
    const std::size_t bytes = std::size_t{g_pitch} * g_height;
    g_told = static_cast<unsigned char*>(std::malloc(bytes));
    if (g_told) std::memcpy(g_told, g_bo->map, bytes);
  }
}
