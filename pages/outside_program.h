// Handing the console to an outside program (a game: the firmware's start
// script, or the emulator) and taking it back, the one way the menu and the
// browser both start games.
#pragma once

#include <functional>
#include <string>

// Runs `command` through the shell and waits for it, with what the firmware
// needs around it; its result is of no consequence to the launcher.
void run_shell(const std::string& command);

// In this order: keys off (`disablekey`) and the input devices closed, so the
// program has them alone; the tones closed, releasing the audio output; text
// colour white and the screen blanked and shown; `before` (commands the
// program needs first); `command`, waited for; `after` (commands that
// restore the board); the display brought up again and text output bound to
// the new frame; the input devices reopened and what they hold dropped, so
// keys pressed during the program never reach the launcher; keys on.
//
// It paints nothing after the program: the frame is new, and the next
// render paints the screen of whoever has the keys, once.
void run_outside_program(const std::string& command, const std::function<void()>& before,
                         const std::function<void()>& after);
