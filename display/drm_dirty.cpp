// What changed in the frame on the plane, told to a device that keeps a copy
// of its own (virtio-gpu needs DIRTYFB after a write into a buffer that is
// already on screen; the board scans the memory out and refuses the request).
//
// Changes are seen without the drawing code's help: while the frame is
// tracked its mapping is read-only, so the first write into each band of rows
// since the last present faults once; the handler notes the band and makes it
// writable again, and the write goes ahead. Presenting an unchanged frame is
// a single load. A device that refuses DIRTYFB ends the tracking for as long
// as it is open: the mapping is writable again and presents do nothing.
//
// Drawing and presenting run on one thread (the main thread); the
// handler itself is safe on any thread.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "display/drm_display.h"

namespace {

// Bands of whole pages, at most one per bit of the mask.
constexpr unsigned kMaxBands = 32;

enum class tracking : int {
  off,        // no frame
  bands,      // writes are seen band by band
  untracked,  // the mapping cannot be made read-only: every present is a change
  refused     // the device refused DIRTYFB: it needs none
};

std::atomic<uintptr_t> g_base{0};  // first byte of the tracked mapping; 0 = none
std::atomic<std::size_t> g_length{0};
std::atomic<std::size_t> g_band_bytes{0};
std::atomic<uint32_t> g_dirty{0};  // one bit per written band
std::atomic<int> g_mode{static_cast<int>(tracking::off)};

// Which frame buffer the bands belong to, and its shape.
int g_fd = -1;
uint32_t g_fb_id = 0;
uint32_t g_pitch = 0, g_width = 0, g_height = 0;
bo* g_bo = nullptr;

struct sigaction g_previous {};
bool g_handler_installed = false;

tracking mode() { return static_cast<tracking>(g_mode.load(std::memory_order_relaxed)); }

std::size_t band_length(std::size_t band) {
  const std::size_t start = band * g_band_bytes.load(std::memory_order_relaxed);
  return std::min(g_band_bytes.load(std::memory_order_relaxed), g_length.load() - start);
}

bool protect(uintptr_t base, std::size_t offset, std::size_t length, int prot) {
  return ::mprotect(reinterpret_cast<void*>(base + offset), length, prot) == 0;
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
  const std::size_t band = (addr - base) / g_band_bytes.load(std::memory_order_relaxed);
  g_dirty.fetch_or(1u << band);
  if (!protect(base, band * g_band_bytes.load(std::memory_order_relaxed), band_length(band),
               PROT_READ | PROT_WRITE)) {
    // Never fault here forever: the whole mapping writable, every present a change.
    g_mode.store(static_cast<int>(tracking::untracked));
    g_base.store(0);
    if (!protect(base, 0, length, PROT_READ | PROT_WRITE)) chain(sig, info, context);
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

std::size_t band_count() {
  const std::size_t bb = g_band_bytes.load(std::memory_order_relaxed);
  return bb ? (g_length.load() + bb - 1) / bb : 0;
}

// Makes the bands of `mask` read-only again; false when one refused.
bool reprotect(uint32_t mask) {
  const uintptr_t base = g_base.load();
  const std::size_t bb = g_band_bytes.load(std::memory_order_relaxed);
  for (std::size_t band = 0; band < band_count(); ++band)
    if ((mask >> band) & 1u)
      if (!protect(base, band * bb, band_length(band), PROT_READ)) return false;
  return true;
}

// The rows a band's bytes touch, whole rows wide.
drmModeClip band_clip(std::size_t first, std::size_t last) {
  const std::size_t bb = g_band_bytes.load(std::memory_order_relaxed);
  const std::size_t start = first * bb;
  const std::size_t end = last * bb + band_length(last);
  drmModeClip c{};
  c.x1 = 0;
  c.x2 = static_cast<unsigned short>(g_width);
  c.y1 = static_cast<unsigned short>(std::min<std::size_t>(start / g_pitch, g_height));
  c.y2 = static_cast<unsigned short>(std::min<std::size_t>((end + g_pitch - 1) / g_pitch, g_height));
  return c;
}

// Stops watching writes; the frame stays known unless `next` is off.
void stop_watching(tracking next) {
  const uintptr_t base = g_base.exchange(0);
  if (base) protect(base, 0, g_length.load(), PROT_READ | PROT_WRITE);
  g_dirty.store(0);
  g_mode.store(static_cast<int>(next));
  if (next == tracking::off) {
    g_bo = nullptr;
    g_fb_id = 0;
    g_fd = -1;
  }
}

}  // namespace

void drm_dirty_track(drm_dev* dev, bo* b) {
  if (!dev || !b || !b->map || b->pitch == 0) return;
  // The plane update showed the whole frame: nothing is owed to the device.
  if (b == g_bo && dev->fd == g_fd && b->fb_id == g_fb_id) {
    if (mode() == tracking::bands && !reprotect(g_dirty.exchange(0)))
      stop_watching(tracking::untracked);
    return;
  }
  if (g_bo) stop_watching(tracking::off);
  g_fd = dev->fd;
  g_fb_id = b->fb_id;
  g_bo = b;
  g_pitch = b->pitch;
  g_width = static_cast<uint32_t>(dev->width);
  g_height = std::min<uint32_t>(static_cast<uint32_t>(dev->height), b->size / b->pitch);
  g_dirty.store(0);

  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t length = (std::size_t{b->size} + page - 1) / page * page;
  const std::size_t pages = length / page;
  const std::size_t band_pages = (pages + kMaxBands - 1) / kMaxBands;
  g_length.store(length);
  g_band_bytes.store(band_pages * page);
  const auto base = reinterpret_cast<uintptr_t>(b->map);
  if (install_handler() && protect(base, 0, length, PROT_READ)) {
    g_base.store(base);
    g_mode.store(static_cast<int>(tracking::bands));
  } else {
    protect(base, 0, length, PROT_READ | PROT_WRITE);
    g_mode.store(static_cast<int>(tracking::untracked));
  }
}

void drm_dirty_forget(bo* b) {
  if (b && b == g_bo) stop_watching(tracking::off);
}

void drm_flush() {
  const tracking m = mode();
  if (m == tracking::off || m == tracking::refused) return;
  // Display mode presents an unchanged frame 200 times a second: this load is all it costs.
  if (m == tracking::bands && g_dirty.load(std::memory_order_relaxed) == 0) return;

  drmModeClip clips[kMaxBands];
  int count = 0;
  uint32_t written = 0;
  if (m == tracking::bands) {
    written = g_dirty.exchange(0);
    const std::size_t n = band_count();
    for (std::size_t band = 0; band < n; ++band) {
      if (!((written >> band) & 1u)) continue;
      std::size_t last = band;
      while (last + 1 < n && ((written >> (last + 1)) & 1u)) ++last;
      clips[count++] = band_clip(band, last);
      band = last;
    }
    // Writes from now on fault again, so they belong to the next present.
    if (!reprotect(written)) stop_watching(tracking::untracked);
  }
  // Untracked: the whole frame (no clips) on every present.
  const int ret = drmModeDirtyFB(g_fd, g_fb_id, count ? clips : nullptr, static_cast<uint32_t>(count));
  if (ret == -ENOSYS || ret == -EOPNOTSUPP || ret == -ENOTTY) {
    // The device scans the memory out itself: nothing to tell it, now or later.
    stop_watching(tracking::refused);
    return;
  }
  // Any other refusal (another program is master): told again at the next present.
  if (ret != 0 && mode() == tracking::bands) g_dirty.fetch_or(written);
}
