// The device model the double's files share: the device record, each node's
// buffers and events, CRTC and plane state, failure switches and records.
// The calls here run under `mu`.
#pragma once

#include <drm_mode.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "drm_double.h"

// Hidden, so the preloaded library exports no more than the public calls and
// the interposers' entry points.
#pragma GCC visibility push(hidden)

namespace zr::drmdouble {

// Values the kernel uses that its uapi headers leave to libdrm.
inline constexpr uint32_t kPlaneOverlay = 0, kPlanePrimary = 1, kPlaneCursor = 2;

inline constexpr uint64_t kPage = 4096;
// No dumb buffer is larger, and a state file's reader takes no larger frame.
inline constexpr uint64_t kMaxBuffer = 256u << 20;
// Named so live_mappings() can tell the node's mappings in /proc/self/maps.
inline constexpr const char* kMemfdName = "zr-drm-double";

struct Buffer {
  uint64_t offset = 0, size = 0;
  uint32_t pitch = 0;
};

struct Event {
  uint64_t user_data = 0;
  uint32_t crtc_id = 0, sequence = 0;
};

// One open node, by descriptor.
struct File {
  bool universal = false;
  bool state_backed = false;
  uint64_t next_offset = 0;
  uint32_t next_handle = 1;
  std::map<uint32_t, Buffer> buffers;
  std::deque<Event> events;
};

struct Fb {
  FbInfo info;
  int owner = -1;  // descriptor of the node; -1 foreign
  uint64_t offset = 0;
};

struct CrtcState {
  uint32_t fb = 0, x = 0, y = 0;
  bool mode_valid = false;
  drm_mode_modeinfo mode{};
};

struct PlaneState {
  uint32_t fb = 0, crtc = 0;
  uint32_t src_w = 0, src_h = 0, crtc_w = 0, crtc_h = 0;
  // A device that needs DIRTYFB shows this copy (pitch * height of fb), not the buffer.
  std::vector<uint8_t> copy;
};

struct Failure {
  int err = EINVAL, skip = 0, times = -1;
};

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
  int state_fd = -1;  // node backing by the state file, if any
  // Where the state file keeps the copy a DIRTYFB device shows.
  uint64_t screen_offset = 0, screen_size = 0;
  std::function<void()> present_hook;
};

// Held by every entry point and control call.
extern std::recursive_mutex mu;
// Read without the lock, so the interposers pass other descriptors quickly.
extern std::atomic<int> node_count;

// The one device of the process, set up from the environment on first use.
Device& dev();
Topology topology_from_env();
void set_topology(Device& d, const Topology& t);

// -1 when the request goes ahead, else the error it fails with.
int injected(Device& d, Req r);
// Sets errno, returns -1: the ioctl convention.
int fail_with(int err);

const Connector* find_connector(const Device& d, uint32_t id);
const Encoder* find_encoder(const Device& d, uint32_t id);
const Plane* find_plane(const Device& d, uint32_t id);
int crtc_index(const Device& d, uint32_t id);
// The primary plane that scans out a CRTC; 0 for none.
uint32_t primary_plane_of(const Device& d, uint32_t crtc);

// A device that keeps its own copy takes the frame buffer's rows and columns
// that `clips` name (all of them when empty) into the plane's copy.
void refresh_copy(Device& d, uint32_t plane_id, const std::vector<DirtyClip>& clips = {});
// Removing a frame buffer switches off whatever shows it, as the kernel does.
void drop_fb(Device& d, uint32_t id);

// The state file (state_file.cpp).
// A node's backing: the state file when one is named and no node has it,
// else a memfd. -1 with errno when there is none.
int open_backing(Device& d, File& f, bool cloexec);
// Rewrites the header: what the primary plane shows and what is held.
void publish_state(Device& d);
// Keeps the primary plane's copy where the header can point at it.
void store_screen_copy(Device& d, uint32_t plane_id, int owner, const std::vector<uint8_t>& copy);

}  // namespace zr::drmdouble

#pragma GCC visibility pop
