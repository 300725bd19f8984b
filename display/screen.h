// The screen: the DRM output, the frame mapped from it and what has been
// drawn there since it was last presented. It is brought up, taken down while
// a game owns the display, brought up again, and presented; whoever draws
// asks it for its frame at the time, so nothing holds on to a mapping that a
// game run has taken away.
#pragma once

#include "display/fb_display.h"
#include "image/frame.h"
#include "image/frame_damage.h"

namespace zr {

struct screen {
  fb_info fb{};          // the frame record; zero while the screen is down
  frame_damage damage;   // what was drawn since the last present
};

// Brings the output up unless it already is: 0, or -1 after "fb_init failed.".
int screen_up(screen& s);
// Releases the output and clears the record; what was owed goes with it.
void screen_down(screen& s);
// Tells the device what was drawn since the last present. The frame is
// scan-out memory; a device that keeps its own copy (virtio-gpu) learns the
// damaged rectangles, and a frame nothing drew into costs nothing.
void screen_present(screen& s);
// Reads one word of each page of the frame, so a device whose frame is
// mapped page by page on first touch (virtio-gpu's, the host's double) does
// that now, while its caller waits anyway, and not inside the first draw.
void screen_page_in(const screen& s);
// The frame to draw into now; unusable while the screen is down.
frame screen_frame(screen& s);

}  // namespace zr
