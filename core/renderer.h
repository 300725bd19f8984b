// Painting between events. The screen belongs to whoever receives the keys:
// the current page, the SD card prompt or the main menu.
#pragma once

enum class key_receiver { menu, page, prompt, nobody };

// Who the routing hands the next key to, by the launcher state.
key_receiver current_receiver();

// Paints what changed and presents it: the receiver whole when it is not
// the one painted last; a page after it took a key (`page_took_key`); the
// menu or preview when a repaint was asked for. Otherwise nothing.
void render(bool page_took_key);
