// The state file (ZR_DRMDOUBLE_STATE): written by the process the double runs
// in, read by another (zr_drm_snap, a system test) while it runs or after.
#include "state_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "device_model.h"
#include "engine.h"

namespace zr::drmdouble {

int open_backing(Device& d, File& f, bool cloexec) {
  // One node at a time is backed by the state file: its header speaks for one.
  if (!d.state_path.empty() && d.state_fd < 0) {
    // Opened past the interposers and emptied at each take, then sized to the header page.
    // next_offset starts the node's allocations right after the header, and the old screen-copy
    // area is forgotten. If ftruncate fails, the file is closed and EIO returned; if the open
    // fails, a memfd is used instead.
    int fd = zrdd_real_open(d.state_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | (cloexec ? O_CLOEXEC : 0), 0644);
    if (fd >= 0) {
      if (ftruncate(fd, static_cast<off_t>(kStateHeaderBytes)) != 0) {
        zrdd_real_close(fd);
        return fail_with(EIO);
      }
      f.state_backed = true;
      f.next_offset = kStateHeaderBytes;
      d.state_fd = fd;
      d.screen_offset = d.screen_size = 0;
      return fd;
    }
  }
  // Later nodes, or all nodes when no state path is set, get an anonymous memfd; its descriptor
  // still keys d.files.
  return memfd_create(kMemfdName, cloexec ? MFD_CLOEXEC : 0);
}

// Rewrites the whole header at offset 0 on every call, and does nothing without a state file.
// nodes counts all open files, handles sums buffers over all files, and fbs counts frame buffers
// whose owner is at least 0. The frame described is on a primary-type plane whose frame buffer
// belongs to the state-file node.
void publish_state(Device& d) {
  if (d.state_fd < 0) return;
  StateHeader h{};
  std::memcpy(h.magic, kStateMagic, sizeof h.magic);
  h.nodes = static_cast<uint32_t>(d.files.size());
  for (const auto& [fd, f] : d.files) h.handles += static_cast<uint32_t>(f.buffers.size());
  for (const auto& [id, fb] : d.fbs) h.fbs += fb.owner >= 0;
  for (const auto& p : d.topo.planes) {
    if (!p.has_type || p.type != kPlanePrimary) continue;
    const PlaneState& ps = d.planes[p.id];
    auto it = d.fbs.find(ps.fb);
    if (it == d.fbs.end() || it->second.owner != d.state_fd) continue;
    h.shown = 1;
    h.fb_id = ps.fb;
    h.width = it->second.info.width;
    h.height = it->second.info.height;
    h.pitch = it->second.info.pitch;
    h.format = it->second.info.format;
    // With dirty_fb the pixels are those store_screen_copy wrote; otherwise they are the frame
    // buffer's own bytes in the file.
    h.offset = d.topo.dirty_fb ? d.screen_offset : it->second.offset;
    if (d.topo.dirty_fb && d.screen_size < uint64_t{h.pitch} * h.height) continue;
    h.src_w = ps.src_w;
    h.src_h = ps.src_h;
    h.crtc_w = ps.crtc_w;
    h.crtc_h = ps.crtc_h;
    break;
  }
  if (pwrite(d.state_fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return;
}

// Stores only copies for the state-file node's primary plane. The area only grows: it is rounded
// up to whole kPage units and taken fresh from next_offset, so a copy one byte over a page takes
// two pages and the old area is not reused.
void store_screen_copy(Device& d, uint32_t plane_id, int owner, const std::vector<uint8_t>& copy) {
  const Plane* pl = nullptr;
  for (const auto& p : d.topo.planes)
    if (p.id == plane_id) pl = &p;
  if (d.state_fd < 0 || owner != d.state_fd || !pl || !pl->has_type || pl->type != kPlanePrimary) return;
  auto file = d.files.find(d.state_fd);
  if (file == d.files.end()) return;
  const size_t bytes = copy.size();
  // Room for the copy comes from the node's own allocator, so no dumb buffer
  // overlaps it.
  if (d.screen_size < bytes) {
    d.screen_size = (bytes + kPage - 1) / kPage * kPage;
    d.screen_offset = file->second.next_offset;
    file->second.next_offset += d.screen_size;
    if (ftruncate(d.state_fd, static_cast<off_t>(d.screen_offset + d.screen_size)) != 0) {
      // With screen_size back at 0, publish_state finds the copy too small for a dirty_fb frame.
      d.screen_size = 0;
      return;
    }
  }
  if (pwrite(d.state_fd, copy.data(), bytes, static_cast<off_t>(d.screen_offset)) != static_cast<ssize_t>(bytes))
    return;
}

namespace {

// Opens the file past the interposers (it is no node), checks its header and
// hands it with the descriptor to `read`.
template <class T, class Read>
std::optional<T> read_with_header(const std::string& path, Read read) {
  // The header must be read whole and its magic must match, else the result is nullopt; the
  // descriptor is closed on every path.
  int fd = zrdd_real_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  StateHeader h{};
  std::optional<T> out;
  if (pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
      std::memcmp(h.magic, kStateMagic, sizeof h.magic) == 0)
    out = read(fd, h);
  zrdd_real_close(fd);
  return out;
}

}  // namespace

std::optional<ScreenFrame> read_state_file(const std::string& path) {
  return read_with_header<ScreenFrame>(path, [](int fd, const StateHeader& h) -> std::optional<ScreenFrame> {
    // Checks the size against kMaxBuffer before allocating. A short read of the pixels gives
    // nullopt.
    if (!h.shown || !h.pitch || !h.height || uint64_t{h.pitch} * h.height > kMaxBuffer) return std::nullopt;
    ScreenFrame fr{h.fb_id, h.width, h.height, h.pitch, h.format, h.src_w, h.src_h, h.crtc_w, h.crtc_h, {}};
    fr.bytes.resize(size_t{h.pitch} * h.height);
    if (pread(fd, fr.bytes.data(), fr.bytes.size(), static_cast<off_t>(h.offset)) !=
        static_cast<ssize_t>(fr.bytes.size()))
      return std::nullopt;
    return fr;
  });
}

std::optional<HeldCounts> read_state_counts(const std::string& path) {
  // Counts come from the header alone; no pixels are read.
  return read_with_header<HeldCounts>(path, [](int, const StateHeader& h) {
    return HeldCounts{static_cast<int>(h.nodes), static_cast<int>(h.handles), static_cast<int>(h.fbs)};
  });
}

}  // namespace zr::drmdouble
