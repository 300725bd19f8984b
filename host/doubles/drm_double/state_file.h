// Layout of the first page of a state file (ZR_DRMDOUBLE_STATE): which part
// of the file is on the primary plane, and what the program holds of the
// device. Dumb buffers lie after this page.
#pragma once

#include <cstdint>

namespace zr::drmdouble {

inline constexpr char kStateMagic[8] = {'Z', 'R', 'D', 'R', 'M', 'D', 'B', '1'};
inline constexpr uint64_t kStateHeaderBytes = 4096;

struct StateHeader {
  char magic[8];
  uint32_t shown;  // 0: nothing on the plane
  uint32_t fb_id;
  uint32_t width, height, pitch, format;
  uint64_t offset;  // of the frame buffer's first byte in the file
  uint32_t src_w, src_h, crtc_w, crtc_h;
  // Counted at every change: open nodes, dumb buffers, frame buffers of its
  // own. So a leak shows from outside while the program runs.
  uint32_t nodes, handles, fbs;
};

}  // namespace zr::drmdouble
