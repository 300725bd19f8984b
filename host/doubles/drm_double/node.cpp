// A node's file operations as the interposers (interpose.c) hand them over:
// open and close, ioctl routed to its handler, read and poll of flip events.
#include <drm.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <string_view>

#include "engine.h"
#include "ioctl.h"

namespace zr::drmdouble {
namespace {

// Each routed request first asks injected for a planned failure of its kind. A result of zero or
// more is returned as that errno through fail_with, and the handler does not run. zrdd_ioctl calls
// this with mu held.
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
    // Master requests always succeed, with no injection check; unknown requests are EINVAL.
    case DRM_IOCTL_DROP_MASTER:
      return 0;
    default:
      return fail_with(EINVAL);
  }
}

// An empty tail matches every s.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace
}  // namespace zr::drmdouble

using namespace zr::drmdouble;

extern "C" {

// Reads node_count without taking mu, so the answer can be stale while another thread opens or
// closes a node.
int zrdd_any_node(void) { return node_count.load(std::memory_order_relaxed) > 0; }

// Any path ending in /dev/dri/card0 matches, so a path under another root counts too; null never
// does.
int zrdd_is_node_path(const char* path) {
  return path && ends_with(path, "/dev/dri/card0");
}

int zrdd_is_node(int fd) {
  std::lock_guard lock(mu);
  return dev().files.count(fd) != 0;
}

// An injected Open failure comes before anything is made. open_backing picks the backing: the
// state file while it is free, else a memfd. The descriptor it returns is the key in d.files. The
// count and header are updated after the insert, so they include the new node.
int zrdd_open_node(int flags) {
  zrdd_interpose_anchor();
  std::lock_guard lock(mu);
  Device& d = dev();
  if (int err = injected(d, Req::Open); err >= 0) return fail_with(err);
  File f;
  const int fd = open_backing(d, f, flags & O_CLOEXEC);
  if (fd < 0) return -1;
  d.files[fd] = std::move(f);
  node_count.fetch_add(1);
  publish_state(d);
  zrdd_time_point("node", nullptr);
  return fd;
}

// Unknown descriptors are ignored. Owned frame buffers are collected first and then dropped, so
// d.fbs is not walked while drop_fb works on it.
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
  // Cleared only after the last publish, so the final counts still reach this node's file.
  // Afterwards publish_state writes nothing until a later open takes the state file again.
  if (d.state_fd == fd) d.state_fd = -1;
  node_count.fetch_sub(1);
  zrdd_time_point("node_closed", nullptr);
}

int zrdd_ioctl(int fd, unsigned long request, void* arg) {
  std::unique_lock lock(mu);
  Device& d = dev();
  auto it = d.files.find(fd);
  // An unknown descriptor is EBADF before the argument check. Only the two master requests may
  // come with no argument.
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
  // A present that names what changed: taken or refused (a device that scans
  // the memory out refuses it), the frame is on the screen.
  if (request == DRM_IOCTL_MODE_DIRTYFB) zrdd_time_point("dirtyfb", nullptr);
  // The hook runs only after success of the four requests that put a frame on screen. The dirtyfb
  // time point above is recorded whatever the result.
  if (rc == 0 && d.present_hook &&
      (request == DRM_IOCTL_MODE_SETCRTC || request == DRM_IOCTL_MODE_SETPLANE ||
       request == DRM_IOCTL_MODE_PAGE_FLIP || request == DRM_IOCTL_MODE_DIRTYFB)) {
    // The hook may read the screen or change the device: it runs unlocked,
    // on a copy, and leaves the request's errno alone.
    const std::function<void()> hook = d.present_hook;
    // The lock is not taken again; from here on only the hook's copy and rc are used.
    lock.unlock();
    const int saved = errno;
    hook();
    errno = saved;
  }
  return rc;
}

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

// POLLOUT is always given when asked for. POLLIN is given when events are queued, or when a Read
// failure is armed to fire next (skip 0, times not 0), so a poller wakes and its read meets the
// injected error.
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
