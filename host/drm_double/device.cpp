// The device model: topology, per-descriptor buffers and frame buffers, CRTC
// and plane state, failure switches and the record of mode and plane calls.
// Requests are checked the way the kernel checks them, so a caller that gets
// a size, a pitch or an id wrong is refused as on a real device.
#include <drm.h>
#include <drm_fourcc.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "drm_double.h"
#include "engine.h"
#include "state_file.h"

namespace zr::drmdouble {
namespace {

// Values the kernel uses that its uapi headers leave to libdrm.
constexpr uint32_t kPlaneOverlay = 0, kPlanePrimary = 1, kPlaneCursor = 2;
constexpr uint32_t kConnected = 1, kSubpixelUnknown = 1;
// Property ids of the plane "type" enum and the "zpos" range. do_obj_get_properties lists these
// ids and do_get_property describes them, so the two must stay in step.
constexpr uint32_t kTypePropId = 2000;
constexpr uint32_t kZposPropId = 2001;
// Dumb buffers and the screen copy in the state file are rounded up to whole pages of this size.
constexpr uint64_t kPage = 4096;
// Largest dumb buffer after page rounding (256 MiB). read_state_file also refuses a frame of more
// bytes than this.
constexpr uint64_t kMaxBuffer = 256u << 20;
// count_maps finds mappings of node memory by this name in /proc/self/maps.
constexpr const char* kMemfdName = "zr-drm-double";

// A dumb buffer: the page-rounded span [offset, offset + size) of its node's file, with the row
// pitch it was made with.
struct Buffer {
  uint64_t offset = 0, size = 0;
  uint32_t pitch = 0;
};

// A pending flip completion, queued by do_page_flip and turned into a drm_event_vblank by
// zrdd_read.
struct Event {
  uint64_t user_data = 0;
  uint32_t crtc_id = 0, sequence = 0;
};

// Per-descriptor state of an open node. Buffers are laid out one after another in the node's file,
// and next_offset only grows. Handles start at 1 and are not reused within a descriptor. A
// state-backed file starts its buffers after the state header.
struct File {
  bool universal = false;
  bool state_backed = false;
  uint64_t next_offset = 0;
  uint32_t next_handle = 1;
  std::map<uint32_t, Buffer> buffers;
  std::deque<Event> events;
};

// A frame buffer. Its pixels lie in the owner's file at offset. put_foreign_fb makes ones with
// owner -1 that have no memory behind them.
struct Fb {
  FbInfo info;
  int owner = -1;  // descriptor of the node; -1 foreign
  uint64_t offset = 0;
};

// What GETCRTC reports. A CRTC is lit only while mode_valid is set.
struct CrtcState {
  uint32_t fb = 0, x = 0, y = 0;
  bool mode_valid = false;
  drm_mode_modeinfo mode{};
};

// src_w and src_h are whole pixels; do_set_plane shifts SETPLANE's 16.16 values down by 16.
struct PlaneState {
  uint32_t fb = 0, crtc = 0;
  uint32_t src_w = 0, src_h = 0, crtc_w = 0, crtc_h = 0;
  // A device that needs DIRTYFB shows this copy (pitch * height of fb), not the buffer.
  std::vector<uint8_t> copy;
};

// An injected failure. The first skip calls pass, then times calls fail with err. A negative times
// fails every later call, and 0 lets all later calls pass.
struct Failure {
  int err = EINVAL, skip = 0, times = -1;
};

// The single device behind every node descriptor, guarded by mu. fbs holds the frame buffers of
// all descriptors, with ids counted from next_fb. files is keyed by descriptor. The three call
// vectors record every SETCRTC, SETPLANE and DIRTYFB, refused ones included.
struct Device {
  Topology topo;
  std::map<uint32_t, CrtcState> crtcs;
  std::map<uint32_t, PlaneState> planes;
  std::map<uint32_t, Fb> fbs;
  uint32_t next_fb = 100;
  uint32_t flip_sequence = 0;
  std::map<int, File> files;
  std::map<Req, Failure> failures;
  std::vector<SetCrtcCall> setcrtc;
  std::vector<SetPlaneCall> setplane;
  std::vector<DirtyFbCall> dirtyfb;
  std::string state_path;
  int state_fd = -1;  // node backed by the state file, if any
  // Where the state file keeps the copy a DIRTYFB device shows.
  uint64_t screen_offset = 0, screen_size = 0;
};

// Every entry point below holds this while it touches the device.
std::recursive_mutex mu;
// Kept outside the lock so zrdd_any_node and open_nodes can read it without taking mu.
std::atomic<int> node_count{0};

// Parses ZR_DRMDOUBLE_MODES, with items split on commas or spaces, as WxH or WxH@R (refresh 60
// when R is left out). "1920x1080@50,800x600" gives two modes. An item that does not parse, or
// whose width or height falls outside 1..65535, is skipped. With no mode left, one 1280x720@60
// mode is used.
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
    // npos after the last item ends the loop; otherwise scanning resumes just past the separator.
    // Empty items between doubled separators parse as nothing and are skipped.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  if (modes.empty()) modes.push_back({1280, 720, 60});
  return modes;
}

// ZR_DRMDOUBLE_PITCH_ALIGN sets the rounding of dumb buffer pitches. A nonzero
// ZR_DRMDOUBLE_DIRTYFB makes the device show a copy that only DIRTYFB and plane updates refresh.
Topology topology_from_env() {
  Topology t = single_output(modes_from_env());
  if (const char* a = std::getenv("ZR_DRMDOUBLE_PITCH_ALIGN")) t.pitch_align = static_cast<uint32_t>(std::atoi(a));
  if (const char* a = std::getenv("ZR_DRMDOUBLE_DIRTYFB")) t.dirty_fb = std::atoi(a) != 0;
  return t;
}

// Replaces the topology and starts every CRTC and plane of it switched off. State of CRTCs and
// planes that only the old topology had is dropped.
void set_topology(Device& d, const Topology& t) {
  d.topo = t;
  d.crtcs.clear();
  d.planes.clear();
  for (uint32_t c : t.crtcs) d.crtcs[c] = {};
  for (const Plane& p : t.planes) d.planes[p.id] = {};
  // Foreign frame buffers go with the old state; ours stay with their nodes.
  for (auto it = d.fbs.begin(); it != d.fbs.end();) it = it->second.owner < 0 ? d.fbs.erase(it) : std::next(it);
}

// Allocated on first use and never deleted, so the device stays valid for calls made while the
// process exits.
Device& dev() {
  static Device* d = [] {
    auto* nd = new Device;
    set_topology(*nd, topology_from_env());
    if (const char* s = std::getenv("ZR_DRMDOUBLE_STATE")) nd->state_path = s;
    return nd;
  }();
  return *d;
}

// -1 when the request goes ahead, else the error it fails with.
int injected(Device& d, Req r) {
  auto it = d.failures.find(r);
  if (it == d.failures.end()) return -1;
  Failure& f = it->second;
  // With skip 1 and times 2, the first call passes, the next two fail with err, and every later
  // one passes.
  if (f.skip > 0) {
    --f.skip;
    return -1;
  }
  if (f.times == 0) return -1;
  if (f.times > 0) --f.times;
  return f.err;
}

// Ioctl structs carry user pointers as 64-bit integers. This turns one back into a pointer in this
// process.
template <class T>
T* user_ptr(uint64_t p) { return reinterpret_cast<T*>(static_cast<uintptr_t>(p)); }

// Copies a list out the way the kernel does: only into room for all of it,
// always reporting the full count.
template <class T>
void copy_list(const std::vector<T>& items, uint32_t& count, uint64_t ptr) {
  // For example, 3 items with count 2 copy nothing and set count to 3. A caller asks once for the
  // count and again with room. An empty list or a null pointer also copies nothing.
  if (count >= items.size() && !items.empty() && ptr) std::memcpy(user_ptr<T>(ptr), items.data(), items.size() * sizeof(T));
  count = static_cast<uint32_t>(items.size());
}

// Fixed blanking is added around the visible size. For 1280x720@60 this gives htotal 1440, vtotal
// 765, and clock 1440·765·60/1000 = 66096 kHz.
drm_mode_modeinfo modeinfo(const Mode& m) {
  drm_mode_modeinfo mi{};
  mi.hdisplay = static_cast<uint16_t>(m.width);
  mi.hsync_start = static_cast<uint16_t>(m.width + 48);
  mi.hsync_end = static_cast<uint16_t>(m.width + 80);
  mi.htotal = static_cast<uint16_t>(m.width + 160);
  mi.vdisplay = static_cast<uint16_t>(m.height);
  mi.vsync_start = static_cast<uint16_t>(m.height + 3);
  mi.vsync_end = static_cast<uint16_t>(m.height + 8);
  mi.vtotal = static_cast<uint16_t>(m.height + 45);
  mi.vrefresh = static_cast<uint32_t>(m.refresh);
  mi.clock = static_cast<uint32_t>(uint64_t{mi.htotal} * mi.vtotal * static_cast<uint64_t>(m.refresh) / 1000);
  mi.type = DRM_MODE_TYPE_DRIVER;
  std::snprintf(mi.name, sizeof mi.name, "%dx%d", m.width, m.height);
  return mi;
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
// The CRTC's position in the topology's list, which is its bit in possible_crtcs masks. -1 when
// the id is unknown.
int crtc_index(const Device& d, uint32_t id) {
  for (size_t i = 0; i < d.topo.crtcs.size(); ++i)
    if (d.topo.crtcs[i] == id) return static_cast<int>(i);
  return -1;
}
// The primary plane that scans out a CRTC.
uint32_t primary_plane_of(const Device& d, uint32_t crtc) {
  int idx = crtc_index(d, crtc);
  // possible_crtcs is a 32-bit mask, so an index of 32 or more matches no plane.
  if (idx < 0 || idx >= 32) return 0;
  for (const auto& p : d.topo.planes)
    if (p.has_type && p.type == kPlanePrimary && (p.possible_crtcs & (1u << idx))) return p.id;
  return 0;
}

// A device that keeps its own copy takes the frame buffer's rows and columns
// that `clips` name (all of them when empty) into the plane's copy; the state
// file gets the copy of the primary plane.
void refresh_copy(Device& d, uint32_t plane_id, const std::vector<DirtyClip>& clips = {}) {
  // Only a DIRTYFB device keeps copies. Elsewhere shown_frame reads the frame buffer's memory
  // directly.
  if (!d.topo.dirty_fb) return;
  PlaneState& ps = d.planes[plane_id];
  auto it = d.fbs.find(ps.fb);
  // A foreign frame buffer has no memory to copy from, so the plane's copy is emptied.
  if (it == d.fbs.end() || it->second.owner < 0) {
    ps.copy.clear();
    return;
  }
  const Fb& fb = it->second;
  // Bytes per pixel: 2 for RGB565, 4 for the other formats do_add_fb2 accepts.
  const uint32_t cpp = fb.info.format == DRM_FORMAT_RGB565 ? 2 : 4;
  const size_t bytes = size_t{fb.info.pitch} * fb.info.height;
  std::vector<DirtyClip> rects = clips;
  // A copy of the wrong size is remade zeroed and filled whole, whatever the clips say. This
  // happens on the first show or on a frame buffer of other dimensions.
  if (ps.copy.size() != bytes) {
    ps.copy.assign(bytes, 0);
    rects.clear();
  }
  // The whole frame as one rectangle. Clip coordinates are 16-bit, so width and height are capped
  // at 65535.
  if (rects.empty()) rects.push_back({0, 0, static_cast<uint16_t>(std::min<uint32_t>(fb.info.width, 65535)),
                                      static_cast<uint16_t>(std::min<uint32_t>(fb.info.height, 65535))});
  for (const DirtyClip& r : rects) {
    // Clips are clamped to the frame buffer. One left empty in x is skipped, and an empty y range
    // copies no rows. For example, clip x 10..20 in a 4-byte format copies 40 bytes from column 10
    // of each row.
    const uint32_t x1 = std::min<uint32_t>(r.x1, fb.info.width), x2 = std::min<uint32_t>(r.x2, fb.info.width);
    const uint32_t y1 = std::min<uint32_t>(r.y1, fb.info.height), y2 = std::min<uint32_t>(r.y2, fb.info.height);
    if (x1 >= x2) continue;
    for (uint32_t y = y1; y < y2; ++y) {
      const size_t at = size_t{y} * fb.info.pitch + size_t{x1} * cpp;
      const size_t n = size_t{x2 - x1} * cpp;
      // Each row span is read from the owner's file at the frame buffer's offset plus the same
      // position. A short read zeroes that span so it cannot show stale pixels.
      if (pread(fb.owner, ps.copy.data() + at, n, static_cast<off_t>(fb.offset + at)) != static_cast<ssize_t>(n)) {
        std::memset(ps.copy.data() + at, 0, n);
      }
    }
  }
  const Plane* pl = nullptr;
  for (const auto& p : d.topo.planes)
    if (p.id == plane_id) pl = &p;
  // Only the primary plane showing a frame buffer of the state-backed node is mirrored into the
  // state file.
  if (d.state_fd < 0 || fb.owner != d.state_fd || !pl || !pl->has_type || pl->type != kPlanePrimary) return;
  auto file = d.files.find(d.state_fd);
  if (file == d.files.end()) return;
  // The screen area only grows. A larger copy takes a new page-rounded area at the end of the
  // node's buffers, so it cannot overlap them. For example, pitch 5120 times 720 rows is 3686400
  // bytes, exactly 900 pages. If the file cannot grow, screen_size 0 makes publish_state pass over
  // the plane.
  if (d.screen_size < bytes) {
    d.screen_size = (bytes + kPage - 1) / kPage * kPage;
    d.screen_offset = file->second.next_offset;
    file->second.next_offset += d.screen_size;
    if (ftruncate(d.state_fd, static_cast<off_t>(d.screen_offset + d.screen_size)) != 0) {
      d.screen_size = 0;
      return;
    }
  }
  if (pwrite(d.state_fd, ps.copy.data(), bytes, static_cast<off_t>(d.screen_offset)) != static_cast<ssize_t>(bytes))
    return;
}

// Rewrites the state file's header at offset 0. The header holds counts of nodes, dumb handles and
// owned frame buffers. It also describes the first primary plane showing a frame buffer of the
// state-backed node, whose pixels read_state_file then reads. With no state file this does
// nothing.
void publish_state(Device& d) {
  if (d.state_fd < 0) return;
  StateHeader h{};
  std::memcpy(h.magic, kStateMagic, sizeof h.magic);
  h.nodes = static_cast<uint32_t>(d.files.size());
  for (const auto& [fd, f] : d.files) h.handles += static_cast<uint32_t>(f.buffers.size());
  for (const auto& [id, fb] : d.fbs) h.fbs += fb.owner >= 0;
  for (const auto& p : d.topo.planes) {
    if (!p.has_type || p.type != kPlanePrimary) continue;
    const PlaneState& ps = d.planes[p.id];
    auto it = d.fbs.find(ps.fb);
    if (it == d.fbs.end() || it->second.owner != d.state_fd) continue;
    h.shown = 1;
    h.fb_id = ps.fb;
    h.width = it->second.info.width;
    h.height = it->second.info.height;
    h.pitch = it->second.info.pitch;
    h.format = it->second.info.format;
    // A DIRTYFB device shows its copy, so the header points at the screen area rather than at the
    // frame buffer's own pixels.
    h.offset = d.topo.dirty_fb ? d.screen_offset : it->second.offset;
    if (d.topo.dirty_fb && d.screen_size < uint64_t{h.pitch} * h.height) continue;
    h.src_w = ps.src_w;
    h.src_h = ps.src_h;
    h.crtc_w = ps.crtc_w;
    h.crtc_h = ps.crtc_h;
    break;
  }
  if (pwrite(d.state_fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return;
}

// Removing a frame buffer switches off whatever shows it, as the kernel does.
void drop_fb(Device& d, uint32_t id) {
  d.fbs.erase(id);
  // Resets the whole CRTC or plane state to off, mode included.
  for (auto& [cid, c] : d.crtcs)
    if (c.fb == id) c = {};
  for (auto& [pid, p] : d.planes)
    if (p.fb == id) p = {};
}

// Sets errno and returns -1, the ioctl failure form that every handler passes straight back.
int fail_with(int err) {
  errno = err;
  return -1;
}

// Strings are copied as the kernel copies them: at most the caller's length and with no
// terminator. The length is always set to the full size, so a first call with zero lengths learns
// the sizes.
int do_version(drm_version* v) {
  static const char name[] = "zrdouble", date[] = "20260101", desc[] = "DRM/KMS device double";
  auto put = [](char* dst, size_t& len, const char* src, size_t n) {
    if (dst && len) std::memcpy(dst, src, std::min(len, n));
    len = n;
  };
  v->version_major = 1;
  v->version_minor = 0;
  v->version_patchlevel = 0;
  put(v->name, v->name_len, name, sizeof name - 1);
  put(v->date, v->date_len, date, sizeof date - 1);
  put(v->desc, v->desc_len, desc, sizeof desc - 1);
  return 0;
}

// Dumb buffers are offered, with 24 as the preferred depth. An unknown capability gets EINVAL.
int do_get_cap(drm_get_cap* c) {
  switch (c->capability) {
    case DRM_CAP_DUMB_BUFFER: c->value = 1; return 0;
    case DRM_CAP_DUMB_PREFERRED_DEPTH: c->value = 24; return 0;
    case DRM_CAP_DUMB_PREFER_SHADOW: c->value = 0; return 0;
    case DRM_CAP_TIMESTAMP_MONOTONIC: c->value = 1; return 0;
    case DRM_CAP_ADDFB2_MODIFIERS: c->value = 0; return 0;
    default: return fail_with(EINVAL);
  }
}

// Universal planes and stereo accept only 0 or 1. Atomic is refused with EOPNOTSUPP, and any other
// capability or value gets EINVAL.
int do_set_client_cap(File& f, drm_set_client_cap* c) {
  if (c->capability == DRM_CLIENT_CAP_UNIVERSAL_PLANES && c->value <= 1) {
    f.universal = c->value == 1;
    return 0;
  }
  if (c->capability == DRM_CLIENT_CAP_STEREO_3D && c->value <= 1) return 0;
  if (c->capability == DRM_CLIENT_CAP_ATOMIC) return fail_with(EOPNOTSUPP);
  return fail_with(EINVAL);
}

// Lists only the frame buffers of the calling descriptor. Reported limits are 1..8192 in both
// dimensions.
int do_get_resources(Device& d, int fd, drm_mode_card_res* r) {
  std::vector<uint32_t> fbs, connectors, encoders;
  for (const auto& [id, fb] : d.fbs)
    if (fb.owner == fd) fbs.push_back(id);
  for (const auto& c : d.topo.connectors) connectors.push_back(c.id);
  for (const auto& e : d.topo.encoders) encoders.push_back(e.id);
  copy_list(fbs, r->count_fbs, r->fb_id_ptr);
  copy_list(d.topo.crtcs, r->count_crtcs, r->crtc_id_ptr);
  copy_list(connectors, r->count_connectors, r->connector_id_ptr);
  copy_list(encoders, r->count_encoders, r->encoder_id_ptr);
  r->min_width = r->min_height = 1;
  r->max_width = r->max_height = 8192;
  return 0;
}

// Mode records are rebuilt from the topology on each call. The connector has no properties.
int do_get_connector(Device& d, drm_mode_get_connector* c) {
  const Connector* con = find_connector(d, c->connector_id);
  if (!con) return fail_with(ENOENT);
  std::vector<drm_mode_modeinfo> modes;
  for (const Mode& m : con->modes) modes.push_back(modeinfo(m));
  copy_list(modes, c->count_modes, c->modes_ptr);
  copy_list(con->encoders, c->count_encoders, c->encoders_ptr);
  c->count_props = 0;
  c->encoder_id = con->encoder_id;
  c->connector_type = DRM_MODE_CONNECTOR_HDMIA;
  c->connector_type_id = 1;
  c->connection = con->connection;
  c->mm_width = 520;
  c->mm_height = 290;
  c->subpixel = kSubpixelUnknown;
  return 0;
}

int do_get_encoder(Device& d, drm_mode_get_encoder* e) {
  const Encoder* enc = find_encoder(d, e->encoder_id);
  if (!enc) return fail_with(ENOENT);
  e->encoder_type = DRM_MODE_ENCODER_TMDS;
  e->crtc_id = enc->crtc_id;
  e->possible_crtcs = enc->possible_crtcs;
  e->possible_clones = 0;
  return 0;
}

// Reports the stored state only. No connector list is returned, since count_connectors is zeroed.
int do_get_crtc(Device& d, drm_mode_crtc* c) {
  auto it = d.crtcs.find(c->crtc_id);
  if (it == d.crtcs.end()) return fail_with(ENOENT);
  c->fb_id = it->second.fb;
  c->x = it->second.x;
  c->y = it->second.y;
  c->gamma_size = 0;
  c->mode_valid = it->second.mode_valid;
  c->mode = it->second.mode;
  c->count_connectors = 0;
  return 0;
}

// Every call is recorded with its result, refused ones included, before any state changes. A mode
// set needs an existing frame buffer, at least one known connector, and a frame buffer covering
// the mode from x,y. A 1280x720 mode at x 8 needs a width of at least 1288, else ENOSPC. Setting
// no mode switches the CRTC off along with every plane on it.
int do_set_crtc(Device& d, drm_mode_crtc* c) {
  SetCrtcCall call;
  call.crtc_id = c->crtc_id;
  call.fb_id = c->fb_id;
  call.x = c->x;
  call.y = c->y;
  call.mode_valid = c->mode_valid != 0;
  call.hdisplay = c->mode.hdisplay;
  call.vdisplay = c->mode.vdisplay;
  const uint32_t* ids = user_ptr<const uint32_t>(c->set_connectors_ptr);
  // At most 64 connector ids are read from the caller's array.
  for (uint32_t i = 0; ids && i < c->count_connectors && i < 64; ++i) call.connectors.push_back(ids[i]);

  int err = 0;
  auto crtc = d.crtcs.find(c->crtc_id);
  if (crtc == d.crtcs.end()) err = ENOENT;
  if (!err && c->mode_valid) {
    auto fb = d.fbs.find(c->fb_id);
    if (fb == d.fbs.end()) err = ENOENT;
    else if (call.connectors.empty()) err = EINVAL;
    else if (fb->second.info.width < c->x + c->mode.hdisplay || fb->second.info.height < c->y + c->mode.vdisplay)
      err = ENOSPC;
    for (uint32_t id : call.connectors)
      if (!err && !find_connector(d, id)) err = ENOENT;
  }
  call.result = err;
  d.setcrtc.push_back(call);
  if (err) return fail_with(err);
  if (c->mode_valid) {
    // The CRTC's primary plane then shows the frame buffer at the mode's size, both as source and
    // on screen.
    crtc->second = {c->fb_id, c->x, c->y, true, c->mode};
    if (uint32_t p = primary_plane_of(d, c->crtc_id)) {
      d.planes[p] = {c->fb_id, c->crtc_id, c->mode.hdisplay, c->mode.vdisplay, c->mode.hdisplay, c->mode.vdisplay, {}};
      refresh_copy(d, p);
    }
  } else {
    crtc->second = {};
    for (auto& [pid, p] : d.planes)
      if (p.crtc == c->crtc_id) p = {};
  }
  publish_state(d);
  return 0;
}

int do_get_plane_resources(Device& d, File& f, drm_mode_get_plane_res* r) {
  // Without the universal-planes cap the kernel lists overlay planes only.
  std::vector<uint32_t> ids;
  for (const auto& p : d.topo.planes)
    if (f.universal || (p.has_type ? p.type : 0) == kPlaneOverlay) ids.push_back(p.id);
  copy_list(ids, r->count_planes, r->plane_id_ptr);
  return 0;
}

// Every plane offers the same two formats. A plane never set reads as off.
int do_get_plane(Device& d, drm_mode_get_plane* p) {
  const Plane* pl = find_plane(d, p->plane_id);
  if (!pl) return fail_with(ENOENT);
  const PlaneState& s = d.planes[p->plane_id];
  p->crtc_id = s.crtc;
  p->fb_id = s.fb;
  p->possible_crtcs = pl->possible_crtcs;
  p->gamma_size = 0;
  const std::vector<uint32_t> formats = {DRM_FORMAT_XRGB8888, DRM_FORMAT_RGB565};
  copy_list(formats, p->count_format_types, p->format_type_ptr);
  return 0;
}

// Planes report zpos 0 and, when typed, their type. CRTCs and connectors exist but report no
// properties. Both arrays are checked against the caller's original count, so either both are
// filled or neither is.
int do_obj_get_properties(Device& d, drm_mode_obj_get_properties* o) {
  std::vector<uint32_t> ids;
  std::vector<uint64_t> values;
  if (o->obj_type == DRM_MODE_OBJECT_PLANE) {
    const Plane* pl = find_plane(d, o->obj_id);
    if (!pl) return fail_with(ENOENT);
    ids.push_back(kZposPropId);
    values.push_back(0);
    if (pl->has_type) {
      ids.push_back(kTypePropId);
      values.push_back(pl->type);
    }
  } else if (o->obj_type == DRM_MODE_OBJECT_CRTC) {
    if (!d.crtcs.count(o->obj_id)) return fail_with(ENOENT);
  } else if (o->obj_type == DRM_MODE_OBJECT_CONNECTOR) {
    if (!find_connector(d, o->obj_id)) return fail_with(ENOENT);
  } else {
    return fail_with(ENOENT);
  }
  uint32_t count = o->count_props;
  copy_list(ids, count, o->props_ptr);
  copy_list(values, o->count_props, o->prop_values_ptr);
  return 0;
}

// "type" is an immutable enum of the three plane kinds. "zpos" is an immutable range 0..255.
int do_get_property(drm_mode_get_property* p) {
  std::vector<uint64_t> values;
  std::vector<drm_mode_property_enum> enums;
  const char* name = nullptr;
  if (p->prop_id == kTypePropId) {
    name = "type";
    p->flags = DRM_MODE_PROP_ENUM | DRM_MODE_PROP_IMMUTABLE;
    const char* names[] = {"Overlay", "Primary", "Cursor"};
    for (uint64_t v = 0; v < 3; ++v) {
      values.push_back(v);
      drm_mode_property_enum e{};
      e.value = v;
      std::snprintf(e.name, sizeof e.name, "%s", names[v]);
      enums.push_back(e);
    }
  } else if (p->prop_id == kZposPropId) {
    name = "zpos";
    p->flags = DRM_MODE_PROP_RANGE | DRM_MODE_PROP_IMMUTABLE;
    values = {0, 255};
  } else {
    return fail_with(ENOENT);
  }
  std::memset(p->name, 0, sizeof p->name);
  std::snprintf(p->name, sizeof p->name, "%s", name);
  copy_list(values, p->count_values, p->values_ptr);
  copy_list(enums, p->count_enum_blobs, p->enum_blob_ptr);
  return 0;
}

// Every call is recorded with its result. fb 0 switches the plane off after checking only that the
// plane exists. Otherwise the CRTC must be one of the plane's possible ones and all sizes nonzero.
// The 16.16 source rectangle must lie inside the frame buffer: a 640-wide buffer allows src_x +
// src_w up to 640<<16 = 41943040.
int do_set_plane(Device& d, drm_mode_set_plane* s) {
  SetPlaneCall call{s->plane_id, s->crtc_id, s->fb_id, s->flags, s->crtc_x, s->crtc_y, s->crtc_w, s->crtc_h,
                    s->src_x, s->src_y, s->src_w, s->src_h, 0};
  int err = 0;
  const Plane* pl = find_plane(d, s->plane_id);
  if (!pl) err = ENOENT;
  if (!err && s->fb_id != 0) {
    int idx = crtc_index(d, s->crtc_id);
    auto fb = d.fbs.find(s->fb_id);
    if (idx < 0) err = ENOENT;
    else if (idx >= 32 || !(pl->possible_crtcs & (1u << idx))) err = EINVAL;
    else if (fb == d.fbs.end()) err = ENOENT;
    else if (s->crtc_w == 0 || s->crtc_h == 0 || s->src_w == 0 || s->src_h == 0) err = EINVAL;
    else {
      const uint64_t fw = uint64_t{fb->second.info.width} << 16, fh = uint64_t{fb->second.info.height} << 16;
      if (uint64_t{s->src_x} + s->src_w > fw || uint64_t{s->src_y} + s->src_h > fh) err = ENOSPC;
    }
  }
  call.result = err;
  d.setplane.push_back(call);
  if (err) return fail_with(err);
  if (s->fb_id == 0)
    d.planes[s->plane_id] = {};
  else {
    // The old copy is carried over, so refresh_copy rewrites it in place when the size still
    // matches.
    std::vector<uint8_t> copy = std::move(d.planes[s->plane_id].copy);
    d.planes[s->plane_id] = {s->fb_id, s->crtc_id, s->src_w >> 16, s->src_h >> 16, s->crtc_w, s->crtc_h,
                             std::move(copy)};
    // A plane update without damage clips is a full update.
    refresh_copy(d, s->plane_id);
  }
  publish_state(d);
  return 0;
}

// Pitch is width times whole bytes per pixel, rounded up to pitch_align. Size is pitch times
// height, rounded up to a page. For example, width 1280 at bpp 32 with alignment 256 gives pitch
// 5120. For height 721, 3691520 bytes round up to 3694592.
int do_create_dumb(Device& d, int fd, File& f, drm_mode_create_dumb* c) {
  if (c->width == 0 || c->height == 0 || c->bpp == 0 || c->flags != 0) return fail_with(EINVAL);
  const uint64_t cpp = (uint64_t{c->bpp} + 7) / 8;
  uint64_t pitch = uint64_t{c->width} * cpp;
  if (d.topo.pitch_align > 1) pitch = (pitch + d.topo.pitch_align - 1) / d.topo.pitch_align * d.topo.pitch_align;
  const uint64_t size = (pitch * c->height + kPage - 1) / kPage * kPage;
  // A pitch beyond 32 bits or a buffer over the limit is refused before the file grows.
  if (pitch > UINT32_MAX || size > kMaxBuffer) return fail_with(EINVAL);
  Buffer b{f.next_offset, size, static_cast<uint32_t>(pitch)};
  // The node's file grows to hold the buffer. If it cannot, the call fails with ENOMEM and nothing
  // is allocated.
  if (ftruncate(fd, static_cast<off_t>(b.offset + size)) != 0) return fail_with(ENOMEM);
  f.next_offset += size;
  c->handle = f.next_handle++;
  c->pitch = b.pitch;
  c->size = size;
  f.buffers[c->handle] = b;
  return 0;
}

int do_map_dumb(Device& d, File& f, drm_mode_map_dumb* m) {
  auto it = f.buffers.find(m->handle);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  m->offset = it->second.offset;
  // An injected MapOffset failure does not fail the call. Instead the offset returned is one byte
  // off, and mmap refuses an offset that is not page-aligned.
  if (injected(d, Req::MapOffset) >= 0) m->offset += 1;
  return 0;
}

int do_destroy_dumb(int fd, File& f, drm_mode_destroy_dumb* m) {
  auto it = f.buffers.find(m->handle);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  // Give the memory back; the file keeps its size.
  fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(it->second.offset),
            static_cast<off_t>(it->second.size));
  f.buffers.erase(it);
  return 0;
}

// Only plane 0 is checked, and the last row needs just width·cpp bytes, not a full pitch. For
// example, 100x10 XRGB8888 at pitch 512 needs 512·9 + 400 = 4998 bytes from offsets[0].
int do_add_fb2(Device& d, int fd, File& f, drm_mode_fb_cmd2* c) {
  uint32_t cpp = 0;
  if (c->pixel_format == DRM_FORMAT_XRGB8888 || c->pixel_format == DRM_FORMAT_ARGB8888) cpp = 4;
  else if (c->pixel_format == DRM_FORMAT_RGB565) cpp = 2;
  if (!cpp || c->flags != 0 || c->width == 0 || c->height == 0 || c->width > 8192 || c->height > 8192)
    return fail_with(EINVAL);
  auto it = f.buffers.find(c->handles[0]);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  const Buffer& b = it->second;
  if (uint64_t{c->pitches[0]} < uint64_t{c->width} * cpp) return fail_with(EINVAL);
  if (uint64_t{c->offsets[0]} + uint64_t{c->pitches[0]} * (c->height - 1) + uint64_t{c->width} * cpp > b.size)
    return fail_with(EINVAL);
  Fb fb;
  // Ids come from one device-wide counter, so frame buffers of different descriptors never share
  // an id.
  fb.info = {d.next_fb++, c->width, c->height, c->pitches[0], c->pixel_format, c->handles[0], false};
  fb.owner = fd;
  fb.offset = b.offset + c->offsets[0];
  c->fb_id = fb.info.id;
  d.fbs[fb.info.id] = fb;
  return 0;
}

// Only the owning descriptor can remove a frame buffer. A foreign one, or another node's, gets
// ENOENT.
int do_rm_fb(Device& d, int fd, uint32_t* id) {
  auto it = d.fbs.find(*id);
  if (it == d.fbs.end() || it->second.owner != fd) return fail_with(ENOENT);
  drop_fb(d, *id);
  publish_state(d);
  return 0;
}

// The new frame buffer goes to the CRTC and its primary plane together. With the event flag, a
// completion is queued for zrdd_read, numbered from a device-wide counter whose first value is 1.
int do_page_flip(Device& d, File& f, drm_mode_crtc_page_flip* p) {
  auto crtc = d.crtcs.find(p->crtc_id);
  if (crtc == d.crtcs.end() || !d.fbs.count(p->fb_id)) return fail_with(ENOENT);
  if (!crtc->second.mode_valid) return fail_with(EINVAL);
  crtc->second.fb = p->fb_id;
  if (uint32_t pl = primary_plane_of(d, p->crtc_id)) {
    d.planes[pl].fb = p->fb_id;
    refresh_copy(d, pl);
  }
  if (p->flags & DRM_MODE_PAGE_FLIP_EVENT) f.events.push_back({p->user_data, p->crtc_id, ++d.flip_sequence});
  publish_state(d);
  return 0;
}

// The kernel's order: the frame buffer, the clip list, then the driver's hook
// (none on a device that scans memory out: ENOSYS).
int do_dirty_fb(Device& d, drm_mode_fb_dirty_cmd* c) {
  DirtyFbCall call;
  call.fb_id = c->fb_id;
  call.flags = c->flags;
  int err = 0;
  // Clips and their pointer must come together, so a count without a pointer, or a pointer without
  // a count, is EINVAL. Annotated copies come in pairs, so an odd count is refused.
  if (!d.fbs.count(c->fb_id)) err = ENOENT;
  else if ((c->num_clips == 0) != (c->clips_ptr == 0)) err = EINVAL;
  else if ((c->flags & DRM_MODE_FB_DIRTY_ANNOTATE_COPY) && (c->num_clips % 2)) err = EINVAL;
  else if (c->num_clips > DRM_MODE_FB_DIRTY_MAX_CLIPS) err = EINVAL;
  if (!err) {
    const auto* clips = user_ptr<const drm_clip_rect>(c->clips_ptr);
    for (uint32_t i = 0; i < c->num_clips; ++i)
      call.clips.push_back({clips[i].x1, clips[i].y1, clips[i].x2, clips[i].y2});
    // Clips are collected before the missing driver hook is found, so ENOSYS calls are recorded
    // with their clips.
    if (!d.topo.dirty_fb) err = ENOSYS;
  }
  call.result = err;
  d.dirtyfb.push_back(call);
  if (err) return fail_with(err);
  // Every plane showing this frame buffer copies only the named clips into its copy.
  for (auto& [pid, p] : d.planes)
    if (p.fb == c->fb_id) refresh_copy(d, pid, call.clips);
  publish_state(d);
  return 0;
}

// Each routed request first consults its injected failure, which fails it before the handler runs
// or records anything. SET_MASTER and DROP_MASTER always succeed without consulting injection. Any
// other request gets EINVAL.
int dispatch(Device& d, int fd, File& f, unsigned long request, void* arg) {
  auto guard = [&](Req r) { return injected(d, r); };
  int err = -1;
  switch (request) {
#define ROUTE(REQ, KIND, CALL) \
  case REQ:                    \
    if ((err = guard(KIND)) >= 0) return fail_with(err); \
    return CALL;
    ROUTE(DRM_IOCTL_VERSION, Req::Version, do_version(static_cast<drm_version*>(arg)))
    ROUTE(DRM_IOCTL_GET_CAP, Req::GetCap, do_get_cap(static_cast<drm_get_cap*>(arg)))
    ROUTE(DRM_IOCTL_SET_CLIENT_CAP, Req::SetClientCap, do_set_client_cap(f, static_cast<drm_set_client_cap*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETRESOURCES, Req::GetResources, do_get_resources(d, fd, static_cast<drm_mode_card_res*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETCONNECTOR, Req::GetConnector, do_get_connector(d, static_cast<drm_mode_get_connector*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETENCODER, Req::GetEncoder, do_get_encoder(d, static_cast<drm_mode_get_encoder*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETCRTC, Req::GetCrtc, do_get_crtc(d, static_cast<drm_mode_crtc*>(arg)))
    ROUTE(DRM_IOCTL_MODE_SETCRTC, Req::SetCrtc, do_set_crtc(d, static_cast<drm_mode_crtc*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETPLANERESOURCES, Req::GetPlaneResources,
          do_get_plane_resources(d, f, static_cast<drm_mode_get_plane_res*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETPLANE, Req::GetPlane, do_get_plane(d, static_cast<drm_mode_get_plane*>(arg)))
    ROUTE(DRM_IOCTL_MODE_OBJ_GETPROPERTIES, Req::ObjGetProperties,
          do_obj_get_properties(d, static_cast<drm_mode_obj_get_properties*>(arg)))
    ROUTE(DRM_IOCTL_MODE_GETPROPERTY, Req::GetProperty, do_get_property(static_cast<drm_mode_get_property*>(arg)))
    ROUTE(DRM_IOCTL_MODE_SETPLANE, Req::SetPlane, do_set_plane(d, static_cast<drm_mode_set_plane*>(arg)))
    ROUTE(DRM_IOCTL_MODE_CREATE_DUMB, Req::CreateDumb, do_create_dumb(d, fd, f, static_cast<drm_mode_create_dumb*>(arg)))
    ROUTE(DRM_IOCTL_MODE_MAP_DUMB, Req::MapDumb, do_map_dumb(d, f, static_cast<drm_mode_map_dumb*>(arg)))
    ROUTE(DRM_IOCTL_MODE_DESTROY_DUMB, Req::DestroyDumb, do_destroy_dumb(fd, f, static_cast<drm_mode_destroy_dumb*>(arg)))
    ROUTE(DRM_IOCTL_MODE_ADDFB2, Req::AddFb2, do_add_fb2(d, fd, f, static_cast<drm_mode_fb_cmd2*>(arg)))
    ROUTE(DRM_IOCTL_MODE_RMFB, Req::RmFb, do_rm_fb(d, fd, static_cast<uint32_t*>(arg)))
    ROUTE(DRM_IOCTL_MODE_PAGE_FLIP, Req::PageFlip, do_page_flip(d, f, static_cast<drm_mode_crtc_page_flip*>(arg)))
    ROUTE(DRM_IOCTL_MODE_DIRTYFB, Req::DirtyFb, do_dirty_fb(d, static_cast<drm_mode_fb_dirty_cmd*>(arg)))
#undef ROUTE
    case DRM_IOCTL_SET_MASTER:
    case DRM_IOCTL_DROP_MASTER:
      return 0;
    default:
      return fail_with(EINVAL);
  }
}

// Counts lines of this process's memory map that name the node memfd or the state file's path.
// Each mapping is one line, so mappings of all nodes are counted together.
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

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// A single output: connector 31 driven through encoder 30 to CRTC 41, with a primary plane 51 and
// a cursor plane 52, both usable on that CRTC's bit.
Topology single_output(std::vector<Mode> modes) {
  Topology t;
  t.connectors.push_back({31, kConnected, std::move(modes), 30, {30}});
  t.encoders.push_back({30, 41, 1});
  t.crtcs = {41};
  t.planes = {{51, kPlanePrimary, true, 1}, {52, kPlaneCursor, true, 1}};
  return t;
}

void configure(const Topology& topology) {
  std::lock_guard lock(mu);
  set_topology(dev(), topology);
}

// Returns to the environment's topology and state path, with no failures and no recorded calls.
// Open nodes, their buffers and their frame buffers stay.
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
}

// Replaces any failure set earlier for the same request, restarting its skip and times.
void fail(Req req, int err, int skip, int times) {
  std::lock_guard lock(mu);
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
  for (const auto& [id, fb] : dev().fbs) n += fb.owner >= 0;
  return n;
}

// Reads /proc/self/maps under the lock, so the count reflects mappings at this moment.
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

// Puts a 1280x720 XRGB8888 frame buffer with no owner on the plane, without touching the plane's
// CRTC. It has no pixels, so shown_frame returns nothing for it, and the next set_topology drops
// it.
uint32_t put_foreign_fb(uint32_t plane_id) {
  std::lock_guard lock(mu);
  Device& d = dev();
  Fb fb;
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

// RGB565 channels are widened to 8 bits by repeating their top bits: red 31 gives 248|7 = 255 and
// green 32 gives 128|2 = 130. The other formats keep the low 24 bits of the pixel word. A point
// outside the frame gives 0.
uint32_t ScreenFrame::pixel(uint32_t x, uint32_t y) const {
  if (x >= width || y >= height) return 0;
  if (format == DRM_FORMAT_RGB565) {
    uint16_t v;
    std::memcpy(&v, &bytes[size_t{y} * pitch + x * 2], 2);
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
  uint32_t v;
  std::memcpy(&v, &bytes[size_t{y} * pitch + x * 4], 4);
  return v & 0xffffff;
}

// Plane 0 means the first primary plane that shows a frame buffer. On a DIRTYFB device the frame
// is the plane's copy, and there is none until a copy of the right size exists. Otherwise the
// pixels are read from the owner's file.
std::optional<ScreenFrame> shown_frame(uint32_t plane_id) {
  std::lock_guard lock(mu);
  Device& d = dev();
  if (plane_id == 0) {
    for (const auto& p : d.topo.planes)
      if (p.has_type && p.type == kPlanePrimary && d.planes[p.id].fb) {
        plane_id = p.id;
        break;
      }
  }
  auto ps = d.planes.find(plane_id);
  if (ps == d.planes.end() || !ps->second.fb) return std::nullopt;
  auto it = d.fbs.find(ps->second.fb);
  if (it == d.fbs.end() || it->second.owner < 0) return std::nullopt;
  const Fb& fb = it->second;
  ScreenFrame fr{fb.info.id, fb.info.width, fb.info.height, fb.info.pitch, fb.info.format,
           ps->second.src_w, ps->second.src_h, ps->second.crtc_w, ps->second.crtc_h, {}};
  fr.bytes.resize(size_t{fr.pitch} * fr.height);
  if (d.topo.dirty_fb) {
    if (ps->second.copy.size() != fr.bytes.size()) return std::nullopt;
    fr.bytes = ps->second.copy;
    return fr;
  }
  if (pread(fb.owner, fr.bytes.data(), fr.bytes.size(), static_cast<off_t>(fb.offset)) !=
      static_cast<ssize_t>(fr.bytes.size()))
    return std::nullopt;
  return fr;
}

// Reads a state file published by publish_state, possibly in another process. The header needs the
// magic, a shown plane, and a nonzero size within the buffer limit. The pixels are then read from
// h.offset.
std::optional<ScreenFrame> read_state_file(const std::string& path) {
  int fd = zrdd_real_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  StateHeader h{};
  std::optional<ScreenFrame> out;
  if (pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
      std::memcmp(h.magic, kStateMagic, sizeof h.magic) == 0 && h.shown && h.pitch && h.height &&
      uint64_t{h.pitch} * h.height <= kMaxBuffer) {
    ScreenFrame fr{h.fb_id, h.width, h.height, h.pitch, h.format, h.src_w, h.src_h, h.crtc_w, h.crtc_h, {}};
    fr.bytes.resize(size_t{h.pitch} * h.height);
    if (pread(fd, fr.bytes.data(), fr.bytes.size(), static_cast<off_t>(h.offset)) ==
        static_cast<ssize_t>(fr.bytes.size()))
      out = std::move(fr);
  }
  zrdd_real_close(fd);
  return out;
}

// Needs only a header with the magic; no plane has to be shown.
std::optional<HeldCounts> read_state_counts(const std::string& path) {
  int fd = zrdd_real_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  StateHeader h{};
  std::optional<HeldCounts> out;
  if (pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
      std::memcmp(h.magic, kStateMagic, sizeof h.magic) == 0)
    out = HeldCounts{static_cast<int>(h.nodes), static_cast<int>(h.handles), static_cast<int>(h.fbs)};
  zrdd_real_close(fd);
  return out;
}

}  // namespace zr::drmdouble

using namespace zr::drmdouble;

extern "C" {

// Checks whether any node is open without taking the lock.
int zrdd_any_node(void) { return node_count.load(std::memory_order_relaxed) > 0; }

// Any path ending in /dev/dri/card0 counts as the node, whatever root precedes it.
int zrdd_is_node_path(const char* path) {
  return path && ends_with(path, "/dev/dri/card0");
}

int zrdd_is_node(int fd) {
  std::lock_guard lock(mu);
  return dev().files.count(fd) != 0;
}

// While a state path is set and no node uses it, the node opened is backed by that file. The file
// is truncated and sized to the header, and buffers are placed after the header. Other nodes, or
// any node when the file cannot be opened, get an anonymous memfd. The descriptor itself is the
// node's key in files.
int zrdd_open_node(int flags) {
  zrdd_interpose_anchor();
  std::lock_guard lock(mu);
  Device& d = dev();
  if (int err = injected(d, Req::Open); err >= 0) return fail_with(err);
  const bool cloexec = flags & O_CLOEXEC;
  File f;
  int fd = -1;
  if (!d.state_path.empty() && d.state_fd < 0) {
    fd = zrdd_real_open(d.state_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | (cloexec ? O_CLOEXEC : 0), 0644);
    if (fd >= 0) {
      f.state_backed = true;
      f.next_offset = kStateHeaderBytes;
      d.state_fd = fd;
      d.screen_offset = d.screen_size = 0;
    }
  }
  if (fd < 0) fd = memfd_create(kMemfdName, cloexec ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  // If room for the header cannot be made, the node is refused with EIO and the state file is
  // released.
  if (f.state_backed && ftruncate(fd, static_cast<off_t>(kStateHeaderBytes)) != 0) {
    zrdd_real_close(fd);
    d.state_fd = -1;
    return fail_with(EIO);
  }
  d.files[fd] = std::move(f);
  node_count.fetch_add(1);
  publish_state(d);
  zrdd_time_point("node", nullptr);
  return fd;
}

// A node's frame buffers are dropped before the node itself, switching off whatever showed them.
// Its dumb buffers go with its File entry.
void zrdd_forget_node(int fd) {
  std::lock_guard lock(mu);
  Device& d = dev();
  auto it = d.files.find(fd);
  if (it == d.files.end()) return;
  // The kernel drops a closed file's frame buffers and whatever showed them.
  std::vector<uint32_t> owned;
  for (const auto& [id, fb] : d.fbs)
    if (fb.owner == fd) owned.push_back(id);
  for (uint32_t id : owned) drop_fb(d, id);
  // The header counts what is left once this node is gone.
  d.files.erase(it);
  publish_state(d);
  // Cleared only after publish_state has written the final header through this descriptor. A later
  // open may then take the state file again.
  if (d.state_fd == fd) d.state_fd = -1;
  node_count.fetch_sub(1);
  zrdd_time_point("node_closed", nullptr);
}

// A null argument is EFAULT, except for the two master requests, which take none.
int zrdd_ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mu);
  Device& d = dev();
  auto it = d.files.find(fd);
  if (it == d.files.end()) return fail_with(EBADF);
  if (!arg && request != DRM_IOCTL_SET_MASTER && request != DRM_IOCTL_DROP_MASTER) return fail_with(EFAULT);
  const int rc = dispatch(d, fd, it->second, request, arg);
  // Buffers and frame buffers are counted in the state file's header.
  if (rc == 0 && (request == DRM_IOCTL_MODE_CREATE_DUMB || request == DRM_IOCTL_MODE_DESTROY_DUMB ||
                  request == DRM_IOCTL_MODE_ADDFB2))
    publish_state(d);
  // Mode sets and plane updates are the steps a start-up is timed by.
  if (rc == 0 && request == DRM_IOCTL_MODE_SETCRTC) zrdd_time_point("setcrtc", nullptr);
  if (rc == 0 && request == DRM_IOCTL_MODE_SETPLANE) zrdd_time_point("setplane", nullptr);
  return rc;
}

// Hands out whole flip events only. A buffer smaller than one event gets EAGAIN and the event
// stays queued. With nothing queued the call also gets EAGAIN, as a non-blocking node would.
ssize_t zrdd_read(int fd, void* buf, size_t count) {
  std::lock_guard lock(mu);
  Device& d = dev();
  auto it = d.files.find(fd);
  if (it == d.files.end()) return fail_with(EBADF);
  if (int err = injected(d, Req::Read); err >= 0) return fail_with(err);
  File& f = it->second;
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buf);
  while (!f.events.empty() && count - done >= sizeof(drm_event_vblank)) {
    const Event e = f.events.front();
    f.events.pop_front();
    drm_event_vblank v{};
    v.base.type = DRM_EVENT_FLIP_COMPLETE;
    v.base.length = sizeof v;
    v.user_data = e.user_data;
    v.sequence = e.sequence;
    v.crtc_id = e.crtc_id;
    std::memcpy(out + done, &v, sizeof v);
    done += sizeof v;
  }
  if (done == 0) return fail_with(EAGAIN);
  return static_cast<ssize_t>(done);
}

// Readable when events are queued or when an injected Read failure would fire on the next read, so
// a poller goes on to read and meets it. Looking at the failure does not use it up. Always
// writable.
short zrdd_poll_events(int fd, short wanted) {
  std::lock_guard lock(mu);
  Device& d = dev();
  auto it = d.files.find(fd);
  if (it == d.files.end()) return POLLNVAL;
  auto fl = d.failures.find(Req::Read);
  const bool broken = fl != d.failures.end() && fl->second.skip == 0 && fl->second.times != 0;
  short ev = 0;
  if ((wanted & POLLIN) && (!it->second.events.empty() || broken)) ev |= POLLIN;
  if (wanted & POLLOUT) ev |= POLLOUT;
  return ev;
}

}  // extern "C"
