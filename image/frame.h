// Thin wrappers over the frame record.
#pragma once

#include "display/fb_display.h"

// Brings the frame up unless it already is: 0, or -1 after "fb_init failed.".
int initfb();
fb_info* getframe();
// Releases the frame and clears the whole record.
void deinitfb();
