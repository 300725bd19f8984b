// Handing the console to an outside program (a game: the firmware's start
// script, or the emulator) and taking it back, the one way the menu and the
// browser both start games.
#pragma once

#include <functional>
#include <string>

// Runs `command` through the shell and waits for it, with what the firmware
// needs around it; its result is of no consequence to the launcher.
void run_shell(const std::string& command);

// The board's key mode control: 3 while a game that needs the other mode
// runs, 0 otherwise.
inline constexpr char kKeyModeControl[] = "/sys/devices/platform/usb_control/key_mode";

// A program to hand the console to, and what its caller does around it.
// Every step is optional but the command.
struct outside_program {
  std::string command;
  bool other_key_mode = false;         // the program reads the keys in the board's other mode
  std::function<void()> before = {};   // what the caller does first
  std::function<void()> ended = {};    // at once when it has ended: the caller's state, no drawing
  std::function<void()> restore = {};  // commands of the caller's that set the board back
};

// The one paint when the console comes back from a program: whoever takes
// the next key, after what came meanwhile (a card, a pad) is taken in,
// painted whole and presented once. The launcher sets it at start; a page
// run on its own in a test sets one of its own.
void set_screen_back(std::function<void()> paint);

// In this order: keys off (`disablekey`) and the input devices closed, so the
// program has them alone; the tones closed, releasing the audio output; text
// colour white and the screen blanked and shown; the other key mode when
// asked ("echo 3 > ..."); `before`; the command, waited for (the service
// manager's watchdog told meanwhile that the launcher lives); `ended`;
// the display taken down (no shell started below may hold the device);
// "sync &" at once, so the owner's writes head for the card before anything
// else, its shell waited for only before the devices are reopened; the
// display brought up again meanwhile; `restore` and the key mode back to 0;
// only then the input devices reopened and what they hold dropped, so
// nothing pressed during the program or sent in its key mode reaches the
// launcher; the screen back (above), so the owner sees it before the page
// cache is dropped, and every key pressed from then on is kept and acts on
// the screen they see; the page cache dropped; keys on.
void run_outside_program(const outside_program& program);
