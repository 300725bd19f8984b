// The DRM/KMS device behind the frame record: connector, mode, CRTC and
// primary plane choice, dumb buffers, and plane updates.
#pragma once

#include <poll.h>
#include <signal.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cstdint>
#include <span>

#include "base/rect.h"

// Most frame buffers a device record holds.
inline constexpr int DRM_MAX_FB = 1;

// One dumb buffer with its mapping and KMS frame buffer.
struct bo {
  void* map;        // shared read-write mapping; null when not mapped
  uint32_t size;    // bytes, as the kernel reported
  uint32_t pitch;   // bytes per row, as the kernel reported
  uint32_t handle;  // dumb-buffer handle; 0 = none
  uint32_t fb_id;   // KMS frame buffer id; 0 = none
};

struct drm_dev {
  int32_t fd;
  int32_t width, height;            // frame buffer size, kept across re-setups
  int32_t mode_width, mode_height;  // size of the mode that is set
  bo* fb_bo[DRM_MAX_FB];
  int32_t fb_index;
  int32_t fb_count;
  int32_t fb_bpp;
  drmModeRes* res;
  uint32_t connector_id;
  uint32_t crtc_id;
  uint32_t plane_id;
  uint32_t shown_fb_id;             // fb last put on the plane; 0 = none yet
  bo* mode_bo[1];
  int32_t mode_bo_index;
  int32_t flip_pending;
  struct pollfd pollfd;
  drmEventContext evctx;
  volatile sig_atomic_t invalid;    // set from a signal handler
  bool dirty_refused;               // DIRTYFB refused: the device scans the memory out
};

// The one device; null when there is none.
extern drm_dev* pdev;

// Device, buffers and presentation.
int drm_init(int count, int bpp, int width, int height);
int drm_deinit();
int getdrmdispinfo(int* width, int* height);
void* getdrmdispbuff();
bo* getdrmdisp();
void setdrmdisp(bo* b);
int drm_setmode(int count, int bpp);
int alloc_fb(drm_dev* dev, int count, int bpp);
void free_fb(drm_dev* dev);
bo* bo_create(drm_dev* dev, int width, int height, int bpp);
int bo_map(drm_dev* dev, bo* b);
void bo_unmap(drm_dev* dev, bo* b);
void bo_destroy(drm_dev* dev, bo* b);
void drm_display_changed();

// Tells a device that keeps its own copy of the screen (virtio-gpu) which
// rectangles of the frame on the plane changed (DRM_IOCTL_MODE_DIRTYFB).
// A device that refuses the request scans the memory out and needs none: it
// is not asked again while it is open. False when the device could not take
// the news now (another program is master): the caller keeps it for the next
// present.
bool drm_flush(std::span<const zr::rect> changed);

// Page flips and the signal-driven re-setup request.
void drm_wait_flip(drm_dev* dev, int timeout_ms);
void drm_flip_handler(int fd, unsigned int sequence, unsigned int tv_sec,
                      unsigned int tv_usec, void* user_data);
void drm_sighandler(int sig);
void drm_install_sighandler(drm_dev* dev);
int drm_invalide();

// Connector, mode, CRTC and plane choice.
int drm_setup(drm_dev* dev, int width, int height);
void drm_free(drm_dev* dev);
int drm_get_preferred_connector();
int drm_get_preferred_mode(int* width, int* height);
drmModeConnector* drm_get_connector(drm_dev* dev, uint32_t id);
drmModeConnector* drm_find_best_connector(drm_dev* dev);
drmModeModeInfo* drm_find_best_mode(drm_dev* dev, drmModeConnector* conn);
drmModeCrtc* drm_find_best_crtc(drm_dev* dev, drmModeConnector* conn);
bool drm_plane_is_primary(drm_dev* dev, uint32_t plane_id);
drmModePlane* drm_get_plane(drm_dev* dev, uint32_t plane_id, int crtc_index);
drmModePlane* drm_find_best_plane(drm_dev* dev, drmModeCrtc* crtc);
int drm_get_preferred_fb_mode(int* width, int* height);
void drm_setup_fb_mode(drm_dev* dev, int width, int height);
