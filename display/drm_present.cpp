// The device record: opening, closing, and putting the frame on the plane.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/sys_path.h"
#include "base/unique_fd.h"
#include "display/drm_display.h"
#include "display/drm_owners.h"
#include "display/drm_report.h"
#include "image/frame_damage.h"

drm_dev* pdev = nullptr;

namespace {

// The signal handler reads pdev: it must be gone before the record is.
void drop_device(drm_dev* dev) {
  pdev = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::free(dev);
}

}  // namespace

int drm_init(int count, int bpp, int width, int height) {
  if (count > DRM_MAX_FB) {
    std::printf("err: fb num = %d > %d%s\n", count, DRM_MAX_FB, "drm_init");
    return -1;
  }
  std::unique_ptr<drm_dev, zr::drm::freer<drop_device>> dev(
      static_cast<drm_dev*>(std::calloc(1, sizeof(drm_dev))));
  if (!dev) return zr::drm::report_errno("allocate device failed");
  pdev = dev.get();

  zr::unique_fd fd(drmOpen(nullptr, nullptr));
  if (!fd.valid()) fd.reset(open(zr::sys_path("/dev/dri/card0").c_str(), O_RDWR));
  if (!fd.valid()) return zr::drm::report_errno("drm open failed");
  dev->fd = fd.get();
  fcntl(dev->fd, F_SETFD, FD_CLOEXEC);
  // Without it the kernel hides the primary planes the plane search needs.
  drmSetClientCap(dev->fd, DRM_CLIENT_CAP_UNIVERSAL_PLANES, 1);

  // Its own message says which step failed, and why.
  if (drm_setup(dev.get(), width, height) != 0) return zr::drm::report("drm setup failed");
  std::unique_ptr<drm_dev, zr::drm::freer<drm_free>> setup(dev.get());
  if (alloc_fb(dev.get(), count, bpp) != 0) {
    std::puts("alloc fb failed");
    return -1;
  }
  dev->pollfd.fd = dev->fd;
  dev->pollfd.events = POLLIN;
  dev->evctx.version = 4;
  dev->evctx.page_flip_handler = drm_flip_handler;
  setup.release();
  fd.release();
  dev.release();
  return 0;
}

int drm_deinit() {
  drm_dev* dev = pdev;
  if (!dev) return 0;
  free_fb(dev);
  drm_free(dev);
  // Descriptor 0 is a valid device when standard input was closed.
  if (dev->fd >= 0) drmClose(dev->fd);
  drop_device(dev);
  return 0;
}

int drm_setmode(int count, int bpp) {
  if (count > DRM_MAX_FB) {
    std::printf("err: fb num = %d > %d%s\n", count, DRM_MAX_FB, "drm_setmode");
    return -1;
  }
  if (!pdev) return -1;
  if (count == pdev->fb_count && bpp == pdev->fb_bpp) return 0;
  free_fb(pdev);
  if (alloc_fb(pdev, count, bpp) != 0) {
    std::fputs("alloc fb failed\n", stderr);
    return -1;
  }
  return 0;
}

int getdrmdispinfo(int* width, int* height) {
  if (pdev && pdev->fb_bo[0]) {
    *width = pdev->width;
    *height = pdev->height;
  }
  return 0;
}

void* getdrmdispbuff() { return pdev && pdev->fb_bo[0] ? pdev->fb_bo[0]->map : nullptr; }

bo* getdrmdisp() {
  if (!pdev) return nullptr;
  pdev->fb_index += 1;
  if (pdev->fb_index >= DRM_MAX_FB || pdev->fb_index >= pdev->fb_count) pdev->fb_index = 0;
  return pdev->fb_bo[pdev->fb_index];
}

void drm_display_changed() {}

void setdrmdisp(bo* b) {
  drm_dev* dev = pdev;
  if (!dev || !b) return;
  const uint32_t fb_id = b->fb_id;
  const int width = dev->width, height = dev->height;

  drmModePlane* plane = drmModeGetPlane(dev->fd, dev->plane_id);
  if (!plane) {
    zr::drm::report_errno("drm get plane failed");
    return;
  }
  // Another program put its own frame buffer on the plane.
  if (dev->shown_fb_id != 0 && dev->shown_fb_id != plane->fb_id) dev->invalid = 1;
  drmModeFreePlane(plane);

  if (dev->invalid) {
    drm_free(dev);
    dev->invalid = 0;
    // A failure shows in the plane update below.
    drm_setup(dev, width, height);
    drm_display_changed();
  }
  dev->shown_fb_id = fb_id;
  // The whole frame buffer scaled onto the whole screen; source in 16.16.
  if (drmModeSetPlane(dev->fd, dev->plane_id, dev->crtc_id, fb_id, 0, 0, 0,
                      static_cast<uint32_t>(dev->mode_width), static_cast<uint32_t>(dev->mode_height), 0, 0,
                      static_cast<uint32_t>(width) << 16, static_cast<uint32_t>(height) << 16) != 0) {
    zr::drm::report_errno("drm set plane failed");
    return;
  }
}

bool drm_flush(std::span<const zr::rect> changed) {
  drm_dev* dev = pdev;
  if (!dev || dev->dirty_refused || dev->shown_fb_id == 0 || changed.empty()) return true;
  // The damage joins its rectangles long before the kernel's limit.
  static_assert(zr::kMaxDamage <= DRM_MODE_FB_DIRTY_MAX_CLIPS);
  drmModeClip clips[zr::kMaxDamage];
  uint32_t count = 0;
  for (const zr::rect& r : changed)
    clips[count++] = {static_cast<uint16_t>(r.x0), static_cast<uint16_t>(r.y0), static_cast<uint16_t>(r.x1),
                      static_cast<uint16_t>(r.y1)};
  const int ret = drmModeDirtyFB(dev->fd, dev->shown_fb_id, clips, count);
  if (ret == -ENOSYS || ret == -EOPNOTSUPP || ret == -ENOTTY) {
    // The device scans the memory out itself: nothing to tell it, now or later.
    dev->dirty_refused = true;
    return true;
  }
  return ret == 0;
}
