// The main menu: ten games in two rows of five, a preview page per game, and
// game start through the firmware's scripts.
#pragma once

#include <cstdint>

#include <string>

struct bmap;

// Left, top, width, height of the ten game slots of the menu's art: where
// each icon picture (drawn full screen) shows its game.
inline constexpr int32_t game_icon_rect[10][4] = {
    {107, 248, 226, 190}, {309, 250, 218, 0},   {522, 252, 218, 0},   {737, 250, 218, 190},
    {942, 252, 218, 190}, {107, 435, 218, 190}, {306, 428, 225, 202}, {512, 433, 238, 190},
    {732, 435, 217, 234}, {937, 430, 222, 190},
};

// The menu's key handler: one event (the type is not looked at).
void parse(uint16_t code, int32_t value, uint16_t type);
// Stores the game to start, and the one to paint.
void setGameIndex(int index);
// Starts game `startgame` and returns when it has ended and the menu is back.
void rungame();
// Shows game `n`'s preview picture full screen.
void showpage(int unused, int n);
// Loads the icon "<dir>game_<n>.png" into `bm`, converted.
void preloadinit(const char* dir, int n, bmap* bm);
// Starts loading the menu's pictures from `dir` (ending in '/'): the
// background "game_ground.png" and the ten icons, each as load_image or
// load_fullscreen_image loads it, on every core and through the picture cache
// in the folder `cache_dir` (empty: none) for a frame of this size; returns
// at once. What is missing or broken is reported by the loader and draws
// nothing.
void start_menu_pictures(const std::string& dir, const std::string& cache_dir, int frame_width,
                         int frame_height);
// Returns once the menu's pictures are loaded, having decoded on this thread too.
void finish_menu_pictures();
// Once the first screen is presented: loads the pictures it did not show on
// every core, then, on a thread of its own, writes the cache entries of the
// pictures that were decoded and removes those of pictures no longer there.
void keep_menu_pictures();
// start_menu_pictures without a cache, then finish_menu_pictures.
void load_menu_pictures(const std::string& dir);
// Releases the menu's pictures, once the cache's writer is done with them.
void predestroy();
// The menu with the icon of game `index` highlighted over the background,
// once both pictures are loaded.
void draw_menu(int index);
// With the menu of game `from` in the frame: the menu of game `to`, drawn
// again only where either icon can show, once their pictures are loaded.
void move_menu_highlight(int from, int to);
// Loads tone 0 (navigation) or 1 (confirm), reopening the output; other
// numbers do nothing.
void loadkeytone(uint8_t tone);
