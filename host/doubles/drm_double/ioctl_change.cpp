// The requests that change the device: dumb buffers, frame buffers, and what
// the CRTCs and planes show (mode sets, plane updates, flips, DIRTYFB).
#include <drm_fourcc.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "ioctl.h"

namespace zr::drmdouble {

// Each call is recorded with its result, refused ones included, so setcrtc_calls() shows what the
// program asked for even when it failed; with a mode the frame buffer and connectors are checked,
// without one the CRTC is switched off.
int do_set_crtc(Device& d, drm_mode_crtc* c) {
  SetCrtcCall call;
  call.crtc_id = c->crtc_id;
  call.fb_id = c->fb_id;
  call.x = c->x;
  call.y = c->y;
  call.mode_valid = c->mode_valid != 0;
  call.hdisplay = c->mode.hdisplay;
  call.vdisplay = c->mode.vdisplay;
  const uint32_t* ids = user_ptr<const uint32_t>(c->set_connectors_ptr);
  // At most 64 ids are copied, none when the pointer is null; an empty list with a mode is then
  // refused with EINVAL.
  for (uint32_t i = 0; ids && i < c->count_connectors && i < 64; ++i) call.connectors.push_back(ids[i]);

  int err = 0;
  auto crtc = d.crtcs.find(c->crtc_id);
  if (crtc == d.crtcs.end()) err = ENOENT;
  if (!err && c->mode_valid) {
    auto fb = d.fbs.find(c->fb_id);
    // The frame buffer must cover the mode from (x, y): a 1280x720 frame buffer at x=0 under a
    // 1920x1080 mode fails, since 1280 < 0 + 1920, with ENOSPC.
    if (fb == d.fbs.end()) err = ENOENT;
    else if (call.connectors.empty()) err = EINVAL;
    else if (fb->second.info.width < c->x + c->mode.hdisplay || fb->second.info.height < c->y + c->mode.vdisplay)
      err = ENOSPC;
    for (uint32_t id : call.connectors)
      if (!err && !find_connector(d, id)) err = ENOENT;
  }
  call.result = err;
  d.setcrtc.push_back(call);
  if (err) return fail_with(err);
  if (c->mode_valid) {
    crtc->second = {c->fb_id, c->x, c->y, true, c->mode};
    if (uint32_t p = primary_plane_of(d, c->crtc_id)) {
      // The primary plane follows the CRTC with the mode's full size as both source and
      // destination; its copy starts empty and refresh_copy fills it when the device keeps one.
      d.planes[p] = {c->fb_id, c->crtc_id, c->mode.hdisplay, c->mode.vdisplay, c->mode.hdisplay, c->mode.vdisplay, {}};
      refresh_copy(d, p);
    }
  } else {
    // Without a mode every plane on this CRTC is switched off too.
    crtc->second = {};
    for (auto& [pid, p] : d.planes)
      if (p.crtc == c->crtc_id) p = {};
  }
  // Called after each successful change, so a state file's header follows what is shown.
  publish_state(d);
  return 0;
}

int do_set_plane(Device& d, drm_mode_set_plane* s) {
  SetPlaneCall call{s->plane_id, s->crtc_id, s->fb_id, s->flags, s->crtc_x, s->crtc_y, s->crtc_w, s->crtc_h,
                    s->src_x, s->src_y, s->src_w, s->src_h, 0};
  int err = 0;
  const Plane* pl = find_plane(d, s->plane_id);
  if (!pl) err = ENOENT;
  // fb_id 0 switches the plane off and needs no CRTC or size checks.
  if (!err && s->fb_id != 0) {
    int idx = crtc_index(d, s->crtc_id);
    auto fb = d.fbs.find(s->fb_id);
    if (idx < 0) err = ENOENT;
    else if (idx >= 32 || !(pl->possible_crtcs & (1u << idx))) err = EINVAL;
    else if (fb == d.fbs.end()) err = ENOENT;
    else if (s->crtc_w == 0 || s->crtc_h == 0 || s->src_w == 0 || s->src_h == 0) err = EINVAL;
    else {
      // src values are 16.16 fixed point: a 1280-wide frame buffer allows src_x + src_w up to 1280
      // << 16; the sums are 64-bit so they cannot wrap.
      const uint64_t fw = uint64_t{fb->second.info.width} << 16, fh = uint64_t{fb->second.info.height} << 16;
      if (uint64_t{s->src_x} + s->src_w > fw || uint64_t{s->src_y} + s->src_h > fh) err = ENOSPC;
    }
  }
  call.result = err;
  d.setplane.push_back(call);
  if (err) return fail_with(err);
  if (s->fb_id == 0)
    d.planes[s->plane_id] = {};
  else {
    // The old copy is moved out first so the assignment below keeps it instead of dropping it.
    std::vector<uint8_t> copy = std::move(d.planes[s->plane_id].copy);
    d.planes[s->plane_id] = {s->fb_id, s->crtc_id, s->src_w >> 16, s->src_h >> 16, s->crtc_w, s->crtc_h,
                             std::move(copy)};
    // A plane update without damage clips is a full update.
    refresh_copy(d, s->plane_id);
  }
  publish_state(d);
  return 0;
}

int do_create_dumb(Device& d, int fd, File& f, drm_mode_create_dumb* c) {
  if (c->width == 0 || c->height == 0 || c->bpp == 0 || c->flags != 0) return fail_with(EINVAL);
  // bpp rounds up to whole bytes, then pitch rounds up to pitch_align: width 1000 at bpp 24 gives
  // 3000, and with an alignment of 64 that becomes 3008; size then rounds up to a whole page.
  const uint64_t cpp = (uint64_t{c->bpp} + 7) / 8;
  uint64_t pitch = uint64_t{c->width} * cpp;
  if (d.topo.pitch_align > 1) pitch = (pitch + d.topo.pitch_align - 1) / d.topo.pitch_align * d.topo.pitch_align;
  const uint64_t size = (pitch * c->height + kPage - 1) / kPage * kPage;
  if (pitch > UINT32_MAX || size > kMaxBuffer) return fail_with(EINVAL);
  // Buffers lie end to end in the node's file and next_offset only grows, so a destroyed range is
  // not handed out again.
  Buffer b{f.next_offset, size, static_cast<uint32_t>(pitch)};
  // The file must reach the buffer's end before mmap at its offset works; on failure neither the
  // offset nor the handle counter moves.
  if (ftruncate(fd, static_cast<off_t>(b.offset + size)) != 0) return fail_with(ENOMEM);
  f.next_offset += size;
  c->handle = f.next_handle++;
  c->pitch = b.pitch;
  c->size = size;
  f.buffers[c->handle] = b;
  return 0;
}

int do_map_dumb(Device& d, File& f, drm_mode_map_dumb* m) {
  auto it = f.buffers.find(m->handle);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  m->offset = it->second.offset;
  // When an injected MapOffset fires, the offset is moved off its page so the later mmap is
  // refused.
  if (injected(d, Req::MapOffset) >= 0) m->offset += 1;
  return 0;
}

int do_destroy_dumb(int fd, File& f, drm_mode_destroy_dumb* m) {
  auto it = f.buffers.find(m->handle);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  // Give the memory back; the file keeps its size.
  fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(it->second.offset),
            static_cast<off_t>(it->second.size));
  f.buffers.erase(it);
  return 0;
}

int do_add_fb2(Device& d, int fd, File& f, drm_mode_fb_cmd2* c) {
  uint32_t cpp = 0;
  if (c->pixel_format == DRM_FORMAT_XRGB8888 || c->pixel_format == DRM_FORMAT_ARGB8888) cpp = 4;
  else if (c->pixel_format == DRM_FORMAT_RGB565) cpp = 2;
  if (!cpp || c->flags != 0 || c->width == 0 || c->height == 0 || c->width > 8192 || c->height > 8192)
    return fail_with(EINVAL);
  auto it = f.buffers.find(c->handles[0]);
  if (it == f.buffers.end()) return fail_with(ENOENT);
  const Buffer& b = it->second;
  if (uint64_t{c->pitches[0]} < uint64_t{c->width} * cpp) return fail_with(EINVAL);
  // The last row must end inside the buffer: 1280x720 XRGB8888 at pitch 5120 needs 5120 * 719 +
  // 5120 = 3686400 bytes, exactly what create_dumb gave.
  if (uint64_t{c->offsets[0]} + uint64_t{c->pitches[0]} * (c->height - 1) + uint64_t{c->width} * cpp > b.size)
    return fail_with(EINVAL);
  Fb fb;
  // Ids come from one device-wide counter, shared by every node.
  fb.info = {d.next_fb++, c->width, c->height, c->pitches[0], c->pixel_format, c->handles[0], false};
  fb.owner = fd;
  fb.offset = b.offset + c->offsets[0];
  c->fb_id = fb.info.id;
  d.fbs[fb.info.id] = fb;
  return 0;
}

int do_rm_fb(Device& d, int fd, uint32_t* id) {
  auto it = d.fbs.find(*id);
  // Only the node that added it may remove it; a foreign frame buffer (owner -1) or another node's
  // gives ENOENT.
  if (it == d.fbs.end() || it->second.owner != fd) return fail_with(ENOENT);
  drop_fb(d, *id);
  publish_state(d);
  return 0;
}

int do_page_flip(Device& d, File& f, drm_mode_crtc_page_flip* p) {
  auto crtc = d.crtcs.find(p->crtc_id);
  if (crtc == d.crtcs.end() || !d.fbs.count(p->fb_id)) return fail_with(ENOENT);
  if (!crtc->second.mode_valid) return fail_with(EINVAL);
  crtc->second.fb = p->fb_id;
  if (uint32_t pl = primary_plane_of(d, p->crtc_id)) {
    d.planes[pl].fb = p->fb_id;
    refresh_copy(d, pl);
  }
  // The sequence is device-wide and incremented first, so the first flip event carries 1.
  if (p->flags & DRM_MODE_PAGE_FLIP_EVENT) f.events.push_back({p->user_data, p->crtc_id, ++d.flip_sequence});
  publish_state(d);
  return 0;
}

// The kernel's order: the frame buffer, the clip list, then the driver's hook
// (none on a device that scans memory out: ENOSYS).
int do_dirty_fb(Device& d, drm_mode_fb_dirty_cmd* c) {
  DirtyFbCall call;
  call.fb_id = c->fb_id;
  call.flags = c->flags;
  int err = 0;
  if (!d.fbs.count(c->fb_id)) err = ENOENT;
  else if ((c->num_clips == 0) != (c->clips_ptr == 0)) err = EINVAL;
  else if ((c->flags & DRM_MODE_FB_DIRTY_ANNOTATE_COPY) && (c->num_clips % 2)) err = EINVAL;
  else if (c->num_clips > DRM_MODE_FB_DIRTY_MAX_CLIPS) err = EINVAL;
  if (!err) {
    const auto* clips = user_ptr<const drm_clip_rect>(c->clips_ptr);
    for (uint32_t i = 0; i < c->num_clips; ++i)
      call.clips.push_back({clips[i].x1, clips[i].y1, clips[i].x2, clips[i].y2});
    // ENOSYS comes only after the clips are checked and copied, so the record holds them.
    if (!d.topo.dirty_fb) err = ENOSYS;
  }
  call.result = err;
  d.dirtyfb.push_back(call);
  if (err) return fail_with(err);
  // Every plane showing this frame buffer takes the named areas, or all of it when the clip list
  // is empty.
  for (auto& [pid, p] : d.planes)
    if (p.fb == c->fb_id) refresh_copy(d, pid, call.clips);
  publish_state(d);
  return 0;
}

}  // namespace zr::drmdouble
