// The launcher's evdev input devices: six slots, "/dev/input/event0" to
// "event5", the wait for any of them to be readable, and one record read.
#pragma once

#include <sys/select.h>
#include <sys/time.h>

#include <cstdint>

#include "input/key_codes.h"
#include "input/loop_wake.h"

inline constexpr int kInputSlots = 6;

// One event as the launcher hands it on.
struct key_event {
  uint32_t code;  // evdev code, 16 bits
  int32_t value;  // 0 release, 1 press, 2 autorepeat
  uint32_t type;  // evdev type, 16 bits; 0 is a synchronisation record
};

// Descriptor of each slot, -1 when it has no open device.
extern int kbd_fd[kInputSlots];
// 1 for each slot the last successful wait found readable.
extern int kbdevent_id[kInputSlots];
// What every wait may last: 3 s and 500 µs.
extern timeval event_timeout;
// 1 while a game runs: the launcher loop neither waits for nor reads keys.
extern uint8_t disablekey;

// How often the device of `slot` has changed: closed, reopened or drained.
// What was held on it before a change is released as far as the launcher
// knows.
uint32_t slot_changes(int slot);
// Opens `path` read-only, blocking, without becoming its controlling
// terminal; the descriptor, or -1.
int keyboard_open(int slot, const char* path);
// Each of these changes the slots or empties them, so what the last wait
// found readable no longer holds: they clear `kbdevent_id`, and the pass
// that called them (a handler that started a game) reads no further slot.
//
// Opens each slot's node. What the slots held before is not closed. A
// request for the devices still pending is settled by this reopen.
void keyboard_init();
// Closes every slot and leaves it at -1.
void keyboard_reinit();
// Throws away every record the open devices hold: what was pressed while a
// game had the keys belongs to the game.
void keyboard_discard_pending();

// Launcher thread: carries out the input request another thread handed
// over (loop_wake.h), as keyboard_reinit, or keyboard_reinit then
// keyboard_init. True when there was one.
bool keyboard_apply_request();

// Waits until an open slot is readable, for at most a copy of `tv` (each
// wait gets its whole time-out), or a request above arrives. 0 with
// `kbdevent_id` set, or -1 on a time-out, a request or a failure.
int keyboard_wait_event(int unused, int maxfd, fd_set* rfds, fd_set* wfds, fd_set* efds,
                        const timeval* tv);
// Reads one whole device record from the slot into `ev`; -1 when the read
// fails or returns less than a record, and at once when the slot holds
// nothing now (it never blocks: what the wait saw may be gone since). A device that is gone (end of file,
// or the kernel's "no device") is closed and its slot set to -1, so the
// loop never waits on it again.
int event_reads(int slot, key_event* ev);
