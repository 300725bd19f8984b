// Choice of connector, mode, CRTC and primary plane, and the mode set.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "display/drm_display.h"
#include "display/drm_owners.h"
#include "display/drm_report.h"

using namespace zr::drm;

namespace {

// The mode size asked for unless drm_get_preferred_mode writes another; a connector with no mode
// of exactly that size gets its first listed mode instead.
constexpr int kDefaultModeWidth = 1280;
constexpr int kDefaultModeHeight = 720;

// Yields the connector only when it is connected and lists at least one mode; any other connector
// is freed here and null comes back.
connector_ptr connected(drm_dev* dev, uint32_t id) {
  connector_ptr conn(drmModeGetConnector(dev->fd, id));
  if (conn && (conn->connection != DRM_MODE_CONNECTED || conn->count_modes == 0)) conn.reset();
  return conn;
}

// The preferred connector wins when it qualifies; otherwise the device's connectors are tried in
// the order the resources list them, and the first connected one with modes is returned.
connector_ptr best_connector(drm_dev* dev) {
  // -1 (no preference) is an id no device has.
  const int preferred = drm_get_preferred_connector();
  if (connector_ptr conn = connected(dev, static_cast<uint32_t>(preferred))) return conn;
  if (!dev->res) return nullptr;
  for (int i = 0; i < dev->res->count_connectors; ++i) {
    if (connector_ptr conn = connected(dev, dev->res->connectors[i])) return conn;
  }
  return nullptr;
}

// crtc_index is the CRTC's position in the device's resource list, not its id, because
// possible_crtcs is indexed that way: index 2 needs bit 0x4 set.
plane_ptr primary_plane(drm_dev* dev, uint32_t plane_id, int crtc_index) {
  plane_ptr plane(drmModeGetPlane(dev->fd, plane_id));
  if (!plane || !drm_plane_is_primary(dev, plane_id)) return nullptr;
  // possible_crtcs is a 32-bit mask; a CRTC past it cannot be driven.
  if (crtc_index < 0 || crtc_index >= 32 || !(plane->possible_crtcs & (1u << crtc_index)))
    return nullptr;
  return plane;
}

// Finds the CRTC's position in res->crtcs, then returns the first primary plane, in the kernel's
// plane order, that can drive it; a CRTC absent from the list gets no plane.
plane_ptr best_plane(drm_dev* dev, drmModeCrtc* crtc) {
  if (!dev->res || !crtc) return nullptr;
  int index = -1;
  for (int i = 0; i < dev->res->count_crtcs; ++i) {
    if (dev->res->crtcs[i] == crtc->crtc_id) {
      index = i;
      break;
    }
  }
  if (index < 0) return nullptr;
  plane_res_ptr planes(drmModeGetPlaneResources(dev->fd));
  if (!planes) return nullptr;
  for (uint32_t i = 0; i < planes->count_planes; ++i) {
    if (plane_ptr plane = primary_plane(dev, planes->planes[i], index)) return plane;
  }
  return nullptr;
}

}  // namespace

// Ownership passes to the caller, who frees the result with drmModeFreeConnector; null when the
// connector is missing, disconnected or has no modes.
drmModeConnector* drm_get_connector(drm_dev* dev, uint32_t id) {
  return connected(dev, id).release();
}

drmModeConnector* drm_find_best_connector(drm_dev* dev) { return best_connector(dev).release(); }

// Only hdisplay and vdisplay are compared, so the first mode of that size wins whatever its
// refresh rate; with 1920x1080 asked and not listed, modes[0] comes back. The result points into
// conn and lives only as long as it.
drmModeModeInfo* drm_find_best_mode(drm_dev*, drmModeConnector* conn) {
  if (!conn || conn->count_modes <= 0 || !conn->modes) return nullptr;
  int w = kDefaultModeWidth, h = kDefaultModeHeight;
  drm_get_preferred_mode(&w, &h);
  for (int i = 0; i < conn->count_modes; ++i) {
    drmModeModeInfo& m = conn->modes[i];
    if (m.hdisplay == w && m.vdisplay == h) return &m;
  }
  return &conn->modes[0];
}

// The connector's current encoder gives the CRTC it already drives; failing that, the
// possible-CRTC masks of every encoder on the device are joined and the lowest set bit picked, so
// a mask of 0b0110 gives ffs 2 and index 1.
drmModeCrtc* drm_find_best_crtc(drm_dev* dev, drmModeConnector* conn) {
  uint32_t crtc_id = 0;
  if (encoder_ptr enc{drmModeGetEncoder(dev->fd, conn->encoder_id)}) crtc_id = enc->crtc_id;
  if (drmModeCrtc* crtc = drmModeGetCrtc(dev->fd, crtc_id)) return crtc;
  if (!dev->res) return nullptr;

  uint32_t possible = 0;
  for (int i = 0; i < dev->res->count_encoders; ++i) {
    if (encoder_ptr enc{drmModeGetEncoder(dev->fd, dev->res->encoders[i])}) possible |= enc->possible_crtcs;
  }
  if (possible == 0) return nullptr;
  int index = ffs(static_cast<int>(possible)) - 1;
  // An encoder may claim CRTCs the device does not list.
  if (index >= dev->res->count_crtcs) return nullptr;
  return drmModeGetCrtc(dev->fd, dev->res->crtcs[index]);
}

// Reads the plane's "type" property; with no such property type stays 0, which is not the primary
// type, and the last "type" seen decides.
bool drm_plane_is_primary(drm_dev* dev, uint32_t plane_id) {
  props_ptr props(drmModeObjectGetProperties(dev->fd, plane_id, DRM_MODE_OBJECT_PLANE));
  if (!props) return false;
  uint32_t type = 0;
  for (uint32_t i = 0; i < props->count_props; ++i) {
    property_ptr prop(drmModeGetProperty(dev->fd, props->props[i]));
    if (prop && std::strcmp(prop->name, "type") == 0) type = static_cast<uint32_t>(props->prop_values[i]);
  }
  return type == DRM_PLANE_TYPE_PRIMARY;
}

drmModePlane* drm_get_plane(drm_dev* dev, uint32_t plane_id, int crtc_index) {
  return primary_plane(dev, plane_id, crtc_index).release();
}

drmModePlane* drm_find_best_plane(drm_dev* dev, drmModeCrtc* crtc) {
  return best_plane(dev, crtc).release();
}

// A nonzero drm_get_preferred_fb_mode result means no preferred size was given; the size then
// starts at the mode's and shrinks to any smaller best mode on another connected connector, so a
// 1920x1080 mode beside a 1280x720 one gives 1280x720.
void drm_setup_fb_mode(drm_dev* dev, int, int) {
  // Kept across re-setups so the frame buffers stay valid.
  if (dev->width != 0 && dev->height != 0) return;
  if (drm_get_preferred_fb_mode(&dev->width, &dev->height) == 0) return;
  dev->width = dev->mode_width;
  dev->height = dev->mode_height;
  if (!dev->res) return;
  for (int i = 0; i < dev->res->count_connectors; ++i) {
    connector_ptr conn = connected(dev, dev->res->connectors[i]);
    if (!conn) continue;
    const drmModeModeInfo* mode = drm_find_best_mode(dev, conn.get());
    if (!mode) continue;
    if (dev->width > mode->hdisplay || dev->height > mode->vdisplay) {
      dev->width = mode->hdisplay;
      dev->height = mode->vdisplay;
    }
  }
}

// Steps run in a fixed order: resources, connector, mode, CRTC, plane, mode buffer, mode set; each
// later step needs what the earlier ones found, and the chosen ids reach the record only after the
// mode set succeeds.
int drm_setup(drm_dev* dev, int width, int height) {
  // Until the mode is set, a failure takes back all that the record was given.
  std::unique_ptr<drm_dev, freer<drm_free>> undo(dev);
  dev->res = drmModeGetResources(dev->fd);
  if (!dev->res) return zr::drm::report_errno("drm get resource failed");
  connector_ptr conn = best_connector(dev);
  if (!conn) return zr::drm::report("drm find connector failed");
  drmModeModeInfo* mode = drm_find_best_mode(dev, conn.get());
  if (!mode) return zr::drm::report("drm find mode failed");
  crtc_ptr crtc(drm_find_best_crtc(dev, conn.get()));
  if (!crtc) return zr::drm::report("drm find crtc failed");
  plane_ptr plane = best_plane(dev, crtc.get());
  if (!plane) return zr::drm::report("drm find plane failed");
  // A 32-bit dumb buffer the size of the chosen mode, as drmModeSetCrtc needs a frame buffer to
  // set a mode.
  dev->mode_bo[0] = bo_create(dev, mode->hdisplay, mode->vdisplay, 32);
  if (!dev->mode_bo[0]) return zr::drm::report("create dumb bo 0 failed");
  dev->mode_bo_index = 0;
  // The mode buffer is never drawn into; it only carries the mode.
  uint32_t connector_id = conn->connector_id;
  const uint32_t fb_id = dev->mode_bo[0]->fb_id;
  if (drmModeSetCrtc(dev->fd, crtc->crtc_id, fb_id, 0, 0, &connector_id, 1, mode) != 0)
    return zr::drm::report_errno("drm set mode failed");
  // From here the record keeps what it was given; drm_free is no longer run on return.
  undo.release();
  dev->connector_id = conn->connector_id;
  dev->crtc_id = crtc->crtc_id;
  dev->plane_id = plane->plane_id;
  // Zero makes setdrmdisp skip its foreign-buffer check and drm_flush send nothing until a frame
  // is put on the plane.
  dev->shown_fb_id = 0;
  dev->mode_width = mode->hdisplay;
  dev->mode_height = mode->vdisplay;
  // Runs after mode_width and mode_height are stored, since it falls back to them.
  drm_setup_fb_mode(dev, width, height);
  return 0;
}

// Undoes only what drm_setup gives the record: the frame buffers, the descriptor and width and
// height stay, and the nulled pointers make a second call harmless.
void drm_free(drm_dev* dev) {
  if (dev->mode_bo[0]) {
    bo_destroy(dev, dev->mode_bo[0]);
    dev->mode_bo[0] = nullptr;
  }
  if (dev->res) {
    drmModeFreeResources(dev->res);
    dev->res = nullptr;
  }
  dev->connector_id = 0;
  dev->crtc_id = 0;
  dev->plane_id = 0;
  dev->mode_width = 0;
  dev->mode_height = 0;
}
