// Text output into the frame: binds the surface engine to the frame record
// and places text, a negative coordinate centring it on the screen.
#pragma once

struct fb_info;

// Describes `fb` to the surface engine and loads the system font. 0; -1 for a
// null record (text then stays off).
int init_text(fb_info* fb);
// Releases the engine; text draws nothing until init_text runs again.
void deinit_text();

// Draws `text` with its top-left at (x, y). Returns the top of the next line,
// or 0 when text is off.
int draw_text(const char* text, int x, int y, unsigned char bold);
// Draws `text` centred in the box at (x, y) of the given size. Returns as draw_text.
int text_out(const char* text, int x, int y, int box_width, int box_height, unsigned char bold);
// Fills the frame with opaque black; the current colour stays opaque black.
void clear_screen();
