// The device record and what the handlers, the control calls and the state
// file share of it: topology from the environment, failure switches, lookups,
// the copy a copying device shows.
#include "device_model.h"

#include <drm_fourcc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zr::drmdouble {

// Recursive, so a thread that already holds it may lock it again.
std::recursive_mutex mu;
std::atomic<int> node_count{0};

namespace {

// The kernel's value, which its uapi headers leave to libdrm.
constexpr uint32_t kConnected = 1;

// Reads items "WxH@R" separated by commas or spaces; the rate defaults to 60.
// "1920x1080,800x480@50" gives 1920 × 1080 at 60 and 800 × 480 at 50. Empty or invalid items are
// skipped, and with none left the result is 1280 × 720 at 60.
std::vector<Mode> modes_from_env() {
  std::vector<Mode> modes;
  const char* env = std::getenv("ZR_DRMDOUBLE_MODES");
  std::string_view text = env ? env : "";
  while (!text.empty()) {
    size_t comma = text.find_first_of(", ");
    std::string item(text.substr(0, comma));
    int w = 0, h = 0, r = 60;
    if (std::sscanf(item.c_str(), "%dx%d@%d", &w, &h, &r) >= 2 && w > 0 && h > 0 && w < 65536 && h < 65536)
      modes.push_back({w, h, r});
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  if (modes.empty()) modes.push_back({1280, 720, 60});
  return modes;
}

}  // namespace

// Fixed ids: connector 31, encoder 30, CRTC 41, primary plane 51 and cursor plane 52, both planes
// possible on CRTC index 0.
Topology single_output(std::vector<Mode> modes) {
  Topology t;
  t.connectors.push_back({31, kConnected, std::move(modes), 30, {30}});
  t.encoders.push_back({30, 41, 1});
  t.crtcs = {41};
  t.planes = {{51, kPlanePrimary, true, 1}, {52, kPlaneCursor, true, 1}};
  return t;
}

Topology topology_from_env() {
  Topology t = single_output(modes_from_env());
  // atoi gives 0 for text that is not a number.
  if (const char* a = std::getenv("ZR_DRMDOUBLE_PITCH_ALIGN")) t.pitch_align = static_cast<uint32_t>(std::atoi(a));
  if (const char* a = std::getenv("ZR_DRMDOUBLE_DIRTYFB")) t.dirty_fb = std::atoi(a) != 0;
  return t;
}

// Every CRTC and plane id in the new topology starts with an empty state.
void set_topology(Device& d, const Topology& t) {
  d.topo = t;
  d.crtcs.clear();
  d.planes.clear();
  for (uint32_t c : t.crtcs) d.crtcs[c] = {};
  for (const Plane& p : t.planes) d.planes[p.id] = {};
  // Foreign frame buffers go with the old state; ours stay with their nodes.
  for (auto it = d.fbs.begin(); it != d.fbs.end();) it = it->second.owner < 0 ? d.fbs.erase(it) : std::next(it);
}

// Built on first use and never deleted; the environment is read at that moment.
Device& dev() {
  static Device* d = [] {
    auto* nd = new Device;
    set_topology(*nd, topology_from_env());
    if (const char* s = std::getenv("ZR_DRMDOUBLE_STATE")) nd->state_path = s;
    return nd;
  }();
  return *d;
}

// -1 means no injected error. Skip lets requests pass first, times 0 is used up and a negative
// times never runs out: {EIO, 1, 2} passes one request, fails the next two, then passes again.
int injected(Device& d, Req r) {
  auto it = d.failures.find(r);
  if (it == d.failures.end()) return -1;
  Failure& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return -1;
  }
  if (f.times == 0) return -1;
  if (f.times > 0) --f.times;
  return f.err;
}

// Sets errno and returns -1, as a failing ioctl does.
int fail_with(int err) {
  errno = err;
  return -1;
}

const Connector* find_connector(const Device& d, uint32_t id) {
  for (const auto& c : d.topo.connectors)
    if (c.id == id) return &c;
  return nullptr;
}
const Encoder* find_encoder(const Device& d, uint32_t id) {
  for (const auto& e : d.topo.encoders)
    if (e.id == id) return &e;
  return nullptr;
}
const Plane* find_plane(const Device& d, uint32_t id) {
  for (const auto& p : d.topo.planes)
    if (p.id == id) return &p;
  return nullptr;
}
int crtc_index(const Device& d, uint32_t id) {
  for (size_t i = 0; i < d.topo.crtcs.size(); ++i)
    if (d.topo.crtcs[i] == id) return static_cast<int>(i);
  return -1;
}
uint32_t primary_plane_of(const Device& d, uint32_t crtc) {
  int idx = crtc_index(d, crtc);
  // An index of 32 or more cannot appear in a 32-bit possible_crtcs mask.
  if (idx < 0 || idx >= 32) return 0;
  for (const auto& p : d.topo.planes)
    if (p.has_type && p.type == kPlanePrimary && (p.possible_crtcs & (1u << idx))) return p.id;
  return 0;
}

void refresh_copy(Device& d, uint32_t plane_id, const std::vector<DirtyClip>& clips) {
  if (!d.topo.dirty_fb) return;
  PlaneState& ps = d.planes[plane_id];
  auto it = d.fbs.find(ps.fb);
  // A missing or foreign buffer leaves the plane with no copy.
  if (it == d.fbs.end() || it->second.owner < 0) {
    ps.copy.clear();
    return;
  }
  const Fb& fb = it->second;
  const uint32_t cpp = fb.info.format == DRM_FORMAT_RGB565 ? 2 : 4;
  const size_t bytes = size_t{fb.info.pitch} * fb.info.height;
  std::vector<DirtyClip> rects = clips;
  // A size change zeroes the copy and forces a refresh of the whole frame, whatever clips were
  // given.
  if (ps.copy.size() != bytes) {
    ps.copy.assign(bytes, 0);
    rects.clear();
  }
  // No clips means the whole frame, clamped to the 16-bit range a clip can hold.
  if (rects.empty()) rects.push_back({0, 0, static_cast<uint16_t>(std::min<uint32_t>(fb.info.width, 65535)),
                                      static_cast<uint16_t>(std::min<uint32_t>(fb.info.height, 65535))});
  for (const DirtyClip& r : rects) {
    const uint32_t x1 = std::min<uint32_t>(r.x1, fb.info.width), x2 = std::min<uint32_t>(r.x2, fb.info.width);
    const uint32_t y1 = std::min<uint32_t>(r.y1, fb.info.height), y2 = std::min<uint32_t>(r.y2, fb.info.height);
    // Clips are clamped to the frame; an empty width is skipped, and an empty height runs no rows.
    if (x1 >= x2) continue;
    for (uint32_t y = y1; y < y2; ++y) {
      const size_t at = size_t{y} * fb.info.pitch + size_t{x1} * cpp;
      const size_t n = size_t{x2 - x1} * cpp;
      // A short read zeroes that row segment instead of keeping old bytes.
      if (pread(fb.owner, ps.copy.data() + at, n, static_cast<off_t>(fb.offset + at)) != static_cast<ssize_t>(n)) {
        std::memset(ps.copy.data() + at, 0, n);
      }
    }
  }
  store_screen_copy(d, plane_id, fb.owner, ps.copy);
}

// Also empties any CRTC or plane still showing the buffer, so no state refers to a dropped id.
void drop_fb(Device& d, uint32_t id) {
  d.fbs.erase(id);
  for (auto& [cid, c] : d.crtcs)
    if (c.fb == id) c = {};
  for (auto& [pid, p] : d.planes)
    if (p.fb == id) p = {};
}

}  // namespace zr::drmdouble
