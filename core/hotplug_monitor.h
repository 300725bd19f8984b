// The hot-plug monitor: a thread that follows input devices and the SD card
// through the kernel's uevent messages.
#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

// The kernel's uevent socket, bound: from now on nothing it says is missed,
// so it is opened before the card's slot is first looked at. On failure
// "socket creating failed" or "bind error" is printed and the owner is empty.
zr::unique_fd open_uevent_socket();

// The monitor thread's body: receives on the bound socket whose descriptor
// `socket` points at (an int; the thread takes it over) for the life of the
// process, and hands what it hears to the launcher thread.
void input_monitor_thread(void* socket);

// What the monitor does with one received message of `len` bytes (`len` as
// recvmsg returned it; `buf` holds the 512-byte receive buffer).
void handle_uevent(const char* buf, ssize_t len);

// True when the card's block device can be opened for reading.
bool sdcard_check();
// 1 when the card holds the factory test marker file, else 0.
int sdcard_file_check();
