// Dumb buffers: creation, mapping, KMS registration and the frame buffer set.
#include <drm_fourcc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "display/drm_display.h"
#include "display/drm_report.h"

namespace {

uint32_t bytes_per_pixel(int bpp) { return static_cast<uint32_t>(bpp + 7) / 8; }

// A buffer being made: bo_destroy gives back whatever its fields already hold.
struct bo_undo {
  drm_dev* dev;
  void operator()(bo* b) const { bo_destroy(dev, b); }
};

bo* fail(const char* what) {
  zr::drm::report(what);
  return nullptr;
}

bo* fail_errno(const char* what) {
  zr::drm::report_errno(what);
  return nullptr;
}

}  // namespace

int bo_map(drm_dev* dev, bo* b) {
  drm_mode_map_dumb mreq{};
  mreq.handle = b->handle;
  int ret = drmIoctl(dev->fd, DRM_IOCTL_MODE_MAP_DUMB, &mreq);
  if (ret) return ret;
  if (mreq.offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EOVERFLOW;
    return -1;
  }
  void* map = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, dev->fd,
                   static_cast<off_t>(mreq.offset));
  if (map == MAP_FAILED) {
    b->map = nullptr;
    return -1;
  }
  b->map = map;
  return 0;
}

void bo_unmap(drm_dev*, bo* b) {
  if (!b->map) return;
  drmUnmap(b->map, b->size);
  b->map = nullptr;
}

void bo_destroy(drm_dev* dev, bo* b) {
  if (!b) return;
  if (b->fb_id) drmModeRmFB(dev->fd, b->fb_id);
  bo_unmap(dev, b);
  if (b->handle) {
    drm_mode_destroy_dumb dreq{};
    dreq.handle = b->handle;
    drmIoctl(dev->fd, DRM_IOCTL_MODE_DESTROY_DUMB, &dreq);
  }
  std::free(b);
}

bo* bo_create(drm_dev* dev, int width, int height, int bpp) {
  drm_mode_create_dumb creq{};
  creq.height = static_cast<uint32_t>(height);
  creq.width = static_cast<uint32_t>(width);
  creq.bpp = static_cast<uint32_t>(bpp);
  const uint32_t format = bpp == 32 ? DRM_FORMAT_XRGB8888 : DRM_FORMAT_RGB565;

  std::unique_ptr<bo, bo_undo> b(static_cast<bo*>(std::calloc(1, sizeof(bo))), bo_undo{dev});
  if (!b) return fail_errno("allocate bo failed");
  if (drmIoctl(dev->fd, DRM_IOCTL_MODE_CREATE_DUMB, &creq) != 0)
    return fail_errno("create dumb failed");
  b->handle = creq.handle;
  b->size = static_cast<uint32_t>(creq.size);
  b->pitch = creq.pitch;

  // Rows shorter than the width, or fewer bytes than the rows need, would
  // have the frame written past the buffer.
  const uint32_t cpp = bytes_per_pixel(bpp);
  if (uint64_t{b->pitch} < uint64_t{creq.width} * cpp ||
      uint64_t{b->pitch} * creq.height > uint64_t{b->size} || creq.size > UINT32_MAX)
    return fail("create dumb failed");
  if (bo_map(dev, b.get()) != 0) return fail_errno("map bo failed");

  // When the kernel pads rows, the padding becomes part of the frame: the
  // buffer is registered as wide as its rows, so a frame that steps rows by
  // its width never shears.
  uint32_t fb_width = creq.width;
  if (cpp && b->pitch % cpp == 0 && b->pitch / cpp > fb_width) fb_width = b->pitch / cpp;

  uint32_t handles[4] = {b->handle, 0, 0, 0};
  uint32_t pitches[4] = {b->pitch, 0, 0, 0};
  uint32_t offsets[4] = {0, 0, 0, 0};
  uint32_t fb_id = 0;
  if (drmModeAddFB2(dev->fd, fb_width, creq.height, format, handles, pitches, offsets, &fb_id, 0))
    return fail_errno("add fb failed");
  b->fb_id = fb_id;
  return b.release();
}

int alloc_fb(drm_dev* dev, int count, int bpp) {
  dev->fb_count = count;
  dev->fb_bpp = bpp;
  dev->fb_index = 0;
  for (int i = 0; i < count && i < DRM_MAX_FB; ++i) {
    dev->fb_bo[i] = bo_create(dev, dev->width, dev->height, bpp);
    if (!dev->fb_bo[i]) {
      std::puts("create bo failed");
      free_fb(dev);
      return -1;
    }
    // Padded rows widen the frame (see bo_create); the size is then kept.
    const uint32_t cpp = bytes_per_pixel(bpp);
    const uint32_t row_pixels = dev->fb_bo[i]->pitch / cpp;
    if (dev->fb_bo[i]->pitch % cpp == 0 && row_pixels > static_cast<uint32_t>(dev->width))
      dev->width = static_cast<int32_t>(row_pixels);
  }
  return 0;
}

void free_fb(drm_dev* dev) {
  for (int i = 0; i < dev->fb_count && i < DRM_MAX_FB; ++i) {
    if (dev->fb_bo[i]) {
      bo_destroy(dev, dev->fb_bo[i]);
      dev->fb_bo[i] = nullptr;
    }
  }
  dev->fb_count = 0;
  dev->fb_bpp = 0;
  dev->fb_index = 0;
}
