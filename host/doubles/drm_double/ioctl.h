// The ioctl handlers node.cpp routes requests to. Each runs under `mu` and
// returns 0, or -1 with errno. Requests are checked the way the kernel checks
// them, so a caller that gets a size, a pitch or an id wrong is refused as on
// a real device.
#pragma once

#include <drm.h>
#include <drm_mode.h>

#include <cstdint>

#include "device_model.h"

#pragma GCC visibility push(hidden)

namespace zr::drmdouble {

template <class T>
T* user_ptr(uint64_t p) { return reinterpret_cast<T*>(static_cast<uintptr_t>(p)); }

// What the device has and shows (ioctl_query.cpp).
int do_version(drm_version* v);
int do_get_cap(drm_get_cap* c);
int do_set_client_cap(File& f, drm_set_client_cap* c);
int do_get_resources(Device& d, int fd, drm_mode_card_res* r);
int do_get_connector(Device& d, drm_mode_get_connector* c);
int do_get_encoder(Device& d, drm_mode_get_encoder* e);
int do_get_crtc(Device& d, drm_mode_crtc* c);
int do_get_plane_resources(Device& d, File& f, drm_mode_get_plane_res* r);
int do_get_plane(Device& d, drm_mode_get_plane* p);
int do_obj_get_properties(Device& d, drm_mode_obj_get_properties* o);
int do_get_property(drm_mode_get_property* p);

// Buffers, frame buffers and what the CRTCs and planes show (ioctl_change.cpp).
int do_set_crtc(Device& d, drm_mode_crtc* c);
int do_set_plane(Device& d, drm_mode_set_plane* s);
int do_create_dumb(Device& d, int fd, File& f, drm_mode_create_dumb* c);
int do_map_dumb(Device& d, File& f, drm_mode_map_dumb* m);
int do_destroy_dumb(int fd, File& f, drm_mode_destroy_dumb* m);
int do_add_fb2(Device& d, int fd, File& f, drm_mode_fb_cmd2* c);
int do_rm_fb(Device& d, int fd, uint32_t* id);
int do_page_flip(Device& d, File& f, drm_mode_crtc_page_flip* p);
int do_dirty_fb(Device& d, drm_mode_fb_dirty_cmd* c);

}  // namespace zr::drmdouble

#pragma GCC visibility pop
