// What the DRM code says when a step fails, on standard error. A failed
// system or device call gets the reason errno holds after the message's own
// text ("drm open failed: Permission denied"): on a board that is the
// difference between a permission, a missing device and a busy one.
#pragma once

namespace zr::drm {

// "what\n": a step that failed without a system call to blame. Returns -1,
// the failure a step returns.
int report(const char* what);
// "what: reason\n", the reason read from errno, which it leaves as it was.
// Returns -1.
int report_errno(const char* what);

}  // namespace zr::drm
