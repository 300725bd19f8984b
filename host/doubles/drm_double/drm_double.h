// A DRM/KMS device double for host builds.
//
// Any path ending in "/dev/dri/card0" opens a node of this double instead of
// a device: libdrm and the display code run unchanged on top of it. The node
// is backed by a memfd (or by the state file, see below), so dumb buffers are
// mapped with the ordinary mmap at the offset MAP_DUMB returns.
//
// Two ways to use it:
//   * linked into a test program (target zr_drm_double): configure the
//     topology, inject failures and inspect what the program asked for with
//     the functions below;
//   * preloaded into a real program (LD_PRELOAD=libzr_drm_double_preload.so),
//     configured by environment variables read at the first node open:
//       ZR_DRMDOUBLE_MODES        mode list of the one connector, in order,
//                                 split by commas or blanks, each WxH or
//                                 WxH@refresh: "1920x1080 1280x720"
//                                 (default 1280x720)
//       ZR_DRMDOUBLE_PITCH_ALIGN  dumb-buffer row alignment in bytes (default 0:
//                                 rows are width * bytes per pixel)
//       ZR_DRMDOUBLE_DIRTYFB      1: the screen is the device's own copy, which
//                                 DIRTYFB updates (as virtio-gpu); unset or 0:
//                                 the buffer is scanned out and DIRTYFB is
//                                 refused with ENOSYS (as the board)
//       ZR_DRMDOUBLE_STATE        file that backs the node instead of a memfd;
//                                 its first page tells which frame buffer is on
//                                 the primary plane, so another process (the
//                                 zr_drm_snap tool) can save the screen as PNG.
//       ZR_DRMDOUBLE_TIMES        file (or FIFO) that every process with the
//                                 double loaded appends time points to, read at
//                                 load: "<CLOCK_MONOTONIC ns> <pid> <event>[ <what>]"
//                                 for main, node, setcrtc, setplane, the first
//                                 usleep with a node open (sleep), and the opens
//                                 and closes of the paths ending as listed in
//       ZR_DRMDOUBLE_WATCH        (split by blanks or commas).
//
// Everything here is per process and thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr::drmdouble {

struct Mode {
  int width = 0;
  int height = 0;
  int refresh = 60;
};

struct Connector {
  uint32_t id = 0;
  uint32_t connection = 1;  // 1 connected, 2 disconnected, 3 unknown
  std::vector<Mode> modes;  // in the order GETCONNECTOR lists them
  uint32_t encoder_id = 0;  // current encoder; 0 = none
  std::vector<uint32_t> encoders;
};

struct Encoder {
  uint32_t id = 0;
  uint32_t crtc_id = 0;  // current CRTC; 0 = none
  uint32_t possible_crtcs = 0;
};

struct Plane {
  uint32_t id = 0;
  uint32_t type = 1;  // "type" property: 0 overlay, 1 primary, 2 cursor
  bool has_type = true;
  uint32_t possible_crtcs = 1;
};

struct Topology {
  std::vector<Connector> connectors;  // resource list order
  std::vector<Encoder> encoders;
  std::vector<uint32_t> crtcs;
  std::vector<Plane> planes;
  uint32_t pitch_align = 0;  // dumb-buffer rows rounded up to this many bytes
  // How the device shows a frame buffer:
  //   false: it scans the buffer's memory out, so every write shows at once,
  //          and it refuses DIRTYFB with ENOSYS (as the board's display does);
  //   true:  the screen is a copy of its own (as virtio-gpu keeps on the
  //          host), taken whole at each plane update, mode set and page flip,
  //          and for the rows and columns a DIRTYFB names; a write into a
  //          buffer already on screen shows only after DIRTYFB.
  bool dirty_fb = false;
};

// Connector 31 (connected, `modes`) -> encoder 30 -> CRTC 41; primary plane 51
// and a cursor plane 52, both on CRTC 41.
Topology single_output(std::vector<Mode> modes = {{1280, 720, 60}});

// Replaces the topology and clears the CRTC and plane state.
void configure(const Topology& topology);
// Topology from the environment (as when preloaded), no failures, no records,
// no present hook. Nodes that are still open stay open.
void reset();

// Called after every request that changes what a plane shows and succeeds (a
// mode set, a plane update, a page flip, a DIRTYFB), on the thread that made
// it and without the double's lock, so it may read the screen; empty: none.
void on_present(std::function<void()> hook);

enum class Req {
  Open,            // opening a node fails with the error
  Version,
  GetCap,
  SetClientCap,
  GetResources,
  GetConnector,
  GetEncoder,
  GetCrtc,
  SetCrtc,
  GetPlaneResources,
  GetPlane,
  ObjGetProperties,
  GetProperty,
  SetPlane,
  CreateDumb,
  MapDumb,
  MapOffset,       // MAP_DUMB succeeds with an offset mmap refuses
  DestroyDumb,
  AddFb2,
  RmFb,
  PageFlip,
  DirtyFb,
  Read,            // reading events fails with the error, and poll says readable
};

// The next requests of kind `req` fail with `err`: the first `skip` succeed,
// then `times` fail (-1: all of them).
void fail(Req req, int err = 22 /* EINVAL */, int skip = 0, int times = -1);
void clear_failures();

struct SetCrtcCall {
  uint32_t crtc_id = 0, fb_id = 0, x = 0, y = 0;
  std::vector<uint32_t> connectors;
  bool mode_valid = false;
  int hdisplay = 0, vdisplay = 0;
  int result = 0;  // 0 or the error returned
};

struct SetPlaneCall {
  uint32_t plane_id = 0, crtc_id = 0, fb_id = 0, flags = 0;
  int32_t crtc_x = 0, crtc_y = 0;
  uint32_t crtc_w = 0, crtc_h = 0;
  uint32_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;  // 16.16
  int result = 0;
};

struct DirtyClip {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x2 and y2 exclusive
};

struct DirtyFbCall {
  uint32_t fb_id = 0, flags = 0;
  std::vector<DirtyClip> clips;  // empty: the whole frame buffer
  int result = 0;                // 0, or the error returned (ENOSYS when the device needs none)
};

std::vector<SetCrtcCall> setcrtc_calls();
std::vector<SetPlaneCall> setplane_calls();
std::vector<DirtyFbCall> dirtyfb_calls();
void clear_calls();

// What is alive right now in this process.
int open_nodes();
int live_handles();   // dumb buffers
int live_fbs();       // frame buffers of open nodes (foreign ones not counted)
int live_mappings();  // mappings of node memory

struct FbInfo {
  uint32_t id = 0, width = 0, height = 0, pitch = 0, format = 0, handle = 0;
  bool foreign = false;
};
std::optional<FbInfo> fb(uint32_t fb_id);
// Frame buffer on a plane or a CRTC; 0 when off.
uint32_t plane_fb(uint32_t plane_id);
uint32_t crtc_fb(uint32_t crtc_id);
// Another program takes the display: a frame buffer of its own goes on the
// plane. Returns its id.
uint32_t put_foreign_fb(uint32_t plane_id);
// Nodes opened from now on are backed by this file, as ZR_DRMDOUBLE_STATE
// does for a preloaded program; an empty path goes back to memfds. reset()
// goes back to the environment's choice.
void use_state_file(const std::string& path);
// The client caps a node has set (by descriptor).
bool universal_planes(int fd);

// What a plane shows (plane 0: the first primary plane showing anything).
struct ScreenFrame {
  uint32_t fb_id = 0, width = 0, height = 0, pitch = 0, format = 0;
  uint32_t src_w = 0, src_h = 0, crtc_w = 0, crtc_h = 0;  // src in whole pixels
  std::vector<uint8_t> bytes;                             // pitch * height
  uint32_t pixel(uint32_t x, uint32_t y) const;           // XRGB8888 word
};
std::optional<ScreenFrame> shown_frame(uint32_t plane_id = 0);
// One pixel of it, as shown_frame(plane_id)->pixel(x, y) gives, without copying the frame.
std::optional<uint32_t> shown_pixel(uint32_t x, uint32_t y, uint32_t plane_id = 0);

// The frame (its fb_width x fb_height pixels) as an RGB PNG. False on failure.
bool write_screen_png(const ScreenFrame& frame, const std::string& path);
// The frame a state file (ZR_DRMDOUBLE_STATE) says is on the plane.
std::optional<ScreenFrame> read_state_file(const std::string& path);
// What the program behind a state file holds of the device, as of its last
// change (mappings are not counted: /proc/<pid>/maps shows them).
struct HeldCounts {
  int nodes = 0, handles = 0, fbs = 0;
  bool operator==(const HeldCounts&) const = default;
};
std::optional<HeldCounts> read_state_counts(const std::string& path);

}  // namespace zr::drmdouble
