// The tests' side of the double (drm_double.h): topology, failures, records,
// what is alive and what a plane shows.
#include <drm_fourcc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "device_model.h"

namespace zr::drmdouble {
namespace {

// Each line of the process's mappings that names the double's memfd or the state file counts once.
int count_maps(const Device& d) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  const std::string memfd = std::string("memfd:") + kMemfdName;
  while (std::getline(maps, line)) {
    if (line.find(memfd) != std::string::npos || (!d.state_path.empty() && line.find(d.state_path) != std::string::npos))
      ++n;
  }
  return n;
}

// The frame buffer of ours a plane shows (plane 0: the first primary plane
// showing anything) and the plane's state; null when it shows none of ours.
const Fb* shown_on(Device& d, uint32_t plane_id, const PlaneState*& ps) {
  // Plane 0 resolves to the first primary plane, in topology order, that has a frame buffer.
  if (plane_id == 0) {
    for (const auto& p : d.topo.planes)
      if (p.has_type && p.type == kPlanePrimary && d.planes[p.id].fb) {
        plane_id = p.id;
        break;
      }
  }
  auto pl = d.planes.find(plane_id);
  if (pl == d.planes.end() || !pl->second.fb) return nullptr;
  auto it = d.fbs.find(pl->second.fb);
  // A buffer with a negative owner has no memory to read, so it counts as showing nothing of ours.
  if (it == d.fbs.end() || it->second.owner < 0) return nullptr;
  ps = &pl->second;
  return &it->second;
}

// `n` bytes of what the plane shows from byte `at` of the frame: the device's
// copy where it keeps one, else the buffer's memory.
bool read_shown(const Device& d, const PlaneState& ps, const Fb& fb, size_t at, uint8_t* out, size_t n) {
  if (d.topo.dirty_fb) {
    // A copying device's copy must cover the whole frame, pitch × height; it is empty until
    // something refreshes it.
    if (ps.copy.size() != size_t{fb.info.pitch} * fb.info.height || at + n > ps.copy.size()) return false;
    std::memcpy(out, ps.copy.data() + at, n);
    return true;
  }
  // Without a copy, the bytes are read from the owner's descriptor at the buffer's offset; a short
  // read is a failure.
  return pread(fb.owner, out, n, static_cast<off_t>(fb.offset + at)) == static_cast<ssize_t>(n);
}

}  // namespace

// Replaces the topology, which empties all CRTC and plane states and drops foreign buffers;
// records, failures and our buffers stay.
void configure(const Topology& topology) {
  std::lock_guard lock(mu);
  set_topology(dev(), topology);
}

// Reads the environment again for the topology and the state path, and drops failure switches,
// call records and the present hook.
void reset() {
  std::lock_guard lock(mu);
  Device& d = dev();
  set_topology(d, topology_from_env());
  const char* state = std::getenv("ZR_DRMDOUBLE_STATE");
  d.state_path = state ? state : "";
  d.failures.clear();
  d.setcrtc.clear();
  d.setplane.clear();
  d.dirtyfb.clear();
  d.present_hook = nullptr;
}

void on_present(std::function<void()> hook) {
  std::lock_guard lock(mu);
  dev().present_hook = std::move(hook);
}

void fail(Req req, int err, int skip, int times) {
  std::lock_guard lock(mu);
  // One switch per request kind; a new call replaces the old one with fresh counts.
  dev().failures[req] = {err, skip, times};
}

void clear_failures() {
  std::lock_guard lock(mu);
  dev().failures.clear();
}

std::vector<SetCrtcCall> setcrtc_calls() {
  std::lock_guard lock(mu);
  return dev().setcrtc;
}

std::vector<SetPlaneCall> setplane_calls() {
  std::lock_guard lock(mu);
  return dev().setplane;
}

std::vector<DirtyFbCall> dirtyfb_calls() {
  std::lock_guard lock(mu);
  return dev().dirtyfb;
}

void clear_calls() {
  std::lock_guard lock(mu);
  dev().setcrtc.clear();
  dev().setplane.clear();
  dev().dirtyfb.clear();
}

int open_nodes() { return node_count.load(); }

int live_handles() {
  std::lock_guard lock(mu);
  int n = 0;
  for (const auto& [fd, f] : dev().files) n += static_cast<int>(f.buffers.size());
  return n;
}

int live_fbs() {
  std::lock_guard lock(mu);
  int n = 0;
  // Adding the bool counts only buffers with an owner.
  for (const auto& [id, fb] : dev().fbs) n += fb.owner >= 0;
  return n;
}

int live_mappings() {
  std::lock_guard lock(mu);
  return count_maps(dev());
}

std::optional<FbInfo> fb(uint32_t fb_id) {
  std::lock_guard lock(mu);
  auto it = dev().fbs.find(fb_id);
  if (it == dev().fbs.end()) return std::nullopt;
  return it->second.info;
}

uint32_t plane_fb(uint32_t plane_id) {
  std::lock_guard lock(mu);
  auto it = dev().planes.find(plane_id);
  return it == dev().planes.end() ? 0 : it->second.fb;
}

uint32_t crtc_fb(uint32_t crtc_id) {
  std::lock_guard lock(mu);
  auto it = dev().crtcs.find(crtc_id);
  return it == dev().crtcs.end() ? 0 : it->second.fb;
}

uint32_t put_foreign_fb(uint32_t plane_id) {
  std::lock_guard lock(mu);
  Device& d = dev();
  Fb fb;
  // 1280 × 720 XRGB, so the pitch is 1280 × 4 = 5120 bytes.
  fb.info = {d.next_fb++, 1280, 720, 5120, DRM_FORMAT_XRGB8888, 0, true};
  d.fbs[fb.info.id] = fb;
  PlaneState& p = d.planes[plane_id];
  p.fb = fb.info.id;
  publish_state(d);
  return fb.info.id;
}

void use_state_file(const std::string& path) {
  std::lock_guard lock(mu);
  dev().state_path = path;
}

bool universal_planes(int fd) {
  std::lock_guard lock(mu);
  auto it = dev().files.find(fd);
  return it != dev().files.end() && it->second.universal;
}

uint32_t ScreenFrame::pixel(uint32_t x, uint32_t y) const {
  // Returns 0 outside the frame; the top byte of a 4-byte pixel is dropped.
  if (x >= width || y >= height) return 0;
  if (format == DRM_FORMAT_RGB565) {
    uint16_t v;
    std::memcpy(&v, &bytes[size_t{y} * pitch + x * 2], 2);
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    // Replicating the high bits fills the low ones, so the maximum maps to full: r 31 gives 248 |
    // 7 = 255, and g 63 gives 252 | 3 = 255.
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
  uint32_t v;
  std::memcpy(&v, &bytes[size_t{y} * pitch + x * 4], 4);
  return v & 0xffffff;
}

std::optional<ScreenFrame> shown_frame(uint32_t plane_id) {
  std::lock_guard lock(mu);
  Device& d = dev();
  const PlaneState* ps = nullptr;
  const Fb* fb = shown_on(d, plane_id, ps);
  if (!fb) return std::nullopt;
  ScreenFrame fr{fb->info.id, fb->info.width, fb->info.height, fb->info.pitch, fb->info.format,
           ps->src_w, ps->src_h, ps->crtc_w, ps->crtc_h, {}};
  // The whole pitch × height is read, including any padding beyond the width.
  fr.bytes.resize(size_t{fr.pitch} * fr.height);
  if (!read_shown(d, *ps, *fb, 0, fr.bytes.data(), fr.bytes.size())) return std::nullopt;
  return fr;
}

std::optional<uint32_t> shown_pixel(uint32_t x, uint32_t y, uint32_t plane_id) {
  std::lock_guard lock(mu);
  Device& d = dev();
  const PlaneState* ps = nullptr;
  const Fb* fb = shown_on(d, plane_id, ps);
  if (!fb) return std::nullopt;
  // A frame of the one pixel, so the format is read in one place.
  ScreenFrame fr{};
  fr.width = fr.height = 1;
  fr.format = fb->info.format;
  const uint32_t cpp = fb->info.format == DRM_FORMAT_RGB565 ? 2 : 4;
  fr.pitch = cpp;
  fr.bytes.resize(cpp);
  // Checked against the frame before reading; x 10, y 2 at pitch 5120 in XRGB reads 4 bytes from
  // 10240 + 40 = 10280.
  if (x >= fb->info.width || y >= fb->info.height ||
      !read_shown(d, *ps, *fb, size_t{y} * fb->info.pitch + size_t{x} * cpp, fr.bytes.data(), cpp))
    return std::nullopt;
  return fr.pixel(0, 0);
}

}  // namespace zr::drmdouble
