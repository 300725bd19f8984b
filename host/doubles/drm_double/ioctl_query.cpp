// The requests that tell what the device has and shows: version, caps,
// resources, connectors, encoders, CRTCs, planes and their properties.
#include <drm_fourcc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ioctl.h"

namespace zr::drmdouble {
namespace {

// The kernel's value, which its uapi headers leave to libdrm.
constexpr uint32_t kSubpixelUnknown = 1;

// The only two property IDs known here: do_obj_get_properties hands them out for planes, and
// do_get_property describes them and answers ENOENT for any other ID.
constexpr uint32_t kTypePropId = 2000;
constexpr uint32_t kZposPropId = 2001;

// Copies a list out the way the kernel does: only into room for all of it,
// always reporting the full count.
template <class T>
void copy_list(const std::vector<T>& items, uint32_t& count, uint64_t ptr) {
  // The copy happens only when the caller's count has room for every item, the list is not empty
  // and a pointer was given. Either way count becomes the full size, so a client can ask with
  // zero, allocate, then ask again. Example: three items and a count of 2 copy nothing and set
  // count to 3.
  if (count >= items.size() && !items.empty() && ptr) std::memcpy(user_ptr<T>(ptr), items.data(), items.size() * sizeof(T));
  count = static_cast<uint32_t>(items.size());
}

// Fixed blanking around the visible size: hsync from width+48 to width+80 with total width+160,
// vsync from height+3 to height+8 with total height+45. The clock is in kHz and worked out in 64
// bits. Example for 1920x1080 at 60: htotal 2080, vtotal 1125, clock 2080*1125*60/1000 = 140400.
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
  // Gives names such as "1920x1080"; snprintf cuts to the field and always ends it with a NUL.
  std::snprintf(mi.name, sizeof mi.name, "%dx%d", m.width, m.height);
  return mi;
}

}  // namespace

int do_version(drm_version* v) {
  static const char name[] = "zrdouble", date[] = "20260101", desc[] = "DRM/KMS device double";
  // Copies at most len bytes and adds no NUL of its own, then sets len to the full length. A
  // caller can ask with null buffers to learn the sizes first.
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

// Only these five capabilities get an answer; any other is EINVAL.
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

// Universal planes with 0 or 1 sets the file's flag, which do_get_plane_resources reads. Stereo 3D
// with 0 or 1 is accepted and changes nothing. Atomic is EOPNOTSUPP whatever its value. Anything
// else, including a value above 1 for the first two, is EINVAL.
int do_set_client_cap(File& f, drm_set_client_cap* c) {
  if (c->capability == DRM_CLIENT_CAP_UNIVERSAL_PLANES && c->value <= 1) {
    f.universal = c->value == 1;
    return 0;
  }
  if (c->capability == DRM_CLIENT_CAP_STEREO_3D && c->value <= 1) return 0;
  if (c->capability == DRM_CLIENT_CAP_ATOMIC) return fail_with(EOPNOTSUPP);
  return fail_with(EINVAL);
}

int do_get_resources(Device& d, int fd, drm_mode_card_res* r) {
  std::vector<uint32_t> fbs, connectors, encoders;
  // Only frame buffers owned by this descriptor are listed, so each open node sees its own.
  for (const auto& [id, fb] : d.fbs)
    if (fb.owner == fd) fbs.push_back(id);
  for (const auto& c : d.topo.connectors) connectors.push_back(c.id);
  for (const auto& e : d.topo.encoders) encoders.push_back(e.id);
  copy_list(fbs, r->count_fbs, r->fb_id_ptr);
  copy_list(d.topo.crtcs, r->count_crtcs, r->crtc_id_ptr);
  copy_list(connectors, r->count_connectors, r->connector_id_ptr);
  copy_list(encoders, r->count_encoders, r->encoder_id_ptr);
  // Reported size limits run from 1 to 8192 in both directions.
  r->min_width = r->min_height = 1;
  r->max_width = r->max_height = 8192;
  return 0;
}

int do_get_connector(Device& d, drm_mode_get_connector* c) {
  // An unknown ID is ENOENT. Modes are rebuilt on every call. Every connector reports no
  // properties, HDMI-A number 1, 520x290 mm and an unknown subpixel order; only the encoder and
  // connection come from the model.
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
  // Every encoder reports TMDS and no clones; the CRTC links come from the model.
  const Encoder* enc = find_encoder(d, e->encoder_id);
  if (!enc) return fail_with(ENOENT);
  e->encoder_type = DRM_MODE_ENCODER_TMDS;
  e->crtc_id = enc->crtc_id;
  e->possible_crtcs = enc->possible_crtcs;
  e->possible_clones = 0;
  return 0;
}

int do_get_crtc(Device& d, drm_mode_crtc* c) {
  // State comes from d.crtcs keyed by ID. Gamma size and connector count are always reported as
  // zero.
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

int do_get_plane_resources(Device& d, File& f, drm_mode_get_plane_res* r) {
  // Without the universal-planes cap the kernel lists overlay planes only.
  std::vector<uint32_t> ids;
  // With the cap every plane is listed. Without it, a plane whose has_type is false is compared as
  // type 0.
  for (const auto& p : d.topo.planes)
    if (f.universal || (p.has_type ? p.type : 0) == kPlaneOverlay) ids.push_back(p.id);
  copy_list(ids, r->count_planes, r->plane_id_ptr);
  return 0;
}

int do_get_plane(Device& d, drm_mode_get_plane* p) {
  const Plane* pl = find_plane(d, p->plane_id);
  if (!pl) return fail_with(ENOENT);
  // The plane's current CRTC and frame buffer come from d.planes by ID.
  const PlaneState& s = d.planes[p->plane_id];
  p->crtc_id = s.crtc;
  p->fb_id = s.fb;
  p->possible_crtcs = pl->possible_crtcs;
  p->gamma_size = 0;
  // Every plane offers the same two formats.
  const std::vector<uint32_t> formats = {DRM_FORMAT_XRGB8888, DRM_FORMAT_RGB565};
  copy_list(formats, p->count_format_types, p->format_type_ptr);
  return 0;
}

int do_obj_get_properties(Device& d, drm_mode_obj_get_properties* o) {
  std::vector<uint32_t> ids;
  std::vector<uint64_t> values;
  // Planes get zpos, always 0, and type when has_type is set. CRTCs and connectors are checked to
  // exist but have no properties, so they report zero. Any other object type is ENOENT.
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
  // Both arrays must be measured against the caller's count. The first copy works on a local copy,
  // so the second still sees the caller's count and then sets count_props to the full number.
  // Example: a count of 0 writes neither array and returns 1 or 2.
  uint32_t count = o->count_props;
  copy_list(ids, count, o->props_ptr);
  copy_list(values, o->count_props, o->prop_values_ptr);
  return 0;
}

int do_get_property(drm_mode_get_property* p) {
  std::vector<uint64_t> values;
  std::vector<drm_mode_property_enum> enums;
  const char* name = nullptr;
  // "type" is an immutable enum whose values 0, 1 and 2 are named Overlay, Primary and Cursor in
  // that order.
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
    // "zpos" is an immutable range from 0 to 255.
    values = {0, 255};
  } else {
    return fail_with(ENOENT);
  }
  // Cleared first, so the bytes after the terminator are zero too.
  std::memset(p->name, 0, sizeof p->name);
  std::snprintf(p->name, sizeof p->name, "%s", name);
  copy_list(values, p->count_values, p->values_ptr);
  copy_list(enums, p->count_enum_blobs, p->enum_blob_ptr);
  return 0;
}

}  // namespace zr::drmdouble
