// Painting between events. The screen belongs to whoever receives the keys
// (current_receiver): the current page, the SD card prompt, the preview or
// the main menu.
#pragma once

struct launcher_state;

// Paints what changed and presents it: the receiver whole when it is not
// the one painted last; a page after it took a key; the menu or preview when
// a repaint was asked for; the prompt when its choice changed. Otherwise
// nothing.
void render(launcher_state& s);

// The screen when the console comes back from an outside program: the
// card's news that came meanwhile taken in first, then whoever takes the
// next key painted whole and presented, once.
void render_after_program(launcher_state& s);
