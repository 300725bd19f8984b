// Owners for the libdrm objects that mode selection fetches and frees; freer
// also makes a record's undo function (drm_free) the deleter of a guard.
#pragma once

#include <xf86drmMode.h>

#include <memory>

namespace zr::drm {

template <auto Free>
struct freer {
  template <class T>
  void operator()(T* p) const { Free(p); }
};

using connector_ptr = std::unique_ptr<drmModeConnector, freer<drmModeFreeConnector>>;
using encoder_ptr = std::unique_ptr<drmModeEncoder, freer<drmModeFreeEncoder>>;
using crtc_ptr = std::unique_ptr<drmModeCrtc, freer<drmModeFreeCrtc>>;
using plane_ptr = std::unique_ptr<drmModePlane, freer<drmModeFreePlane>>;
using plane_res_ptr = std::unique_ptr<drmModePlaneRes, freer<drmModeFreePlaneResources>>;
using props_ptr = std::unique_ptr<drmModeObjectProperties, freer<drmModeFreeObjectProperties>>;
using property_ptr = std::unique_ptr<drmModePropertyRes, freer<drmModeFreeProperty>>;

}  // namespace zr::drm
