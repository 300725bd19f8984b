// The hot-plug monitor: a thread that follows input devices and the SD card
// through the kernel's uevent messages.
#pragma once

#include <sys/types.h>

// The monitor thread's body; it receives for the life of the process, and
// ends its thread only when the socket cannot be set up.
void input_monitor_thread(void* unused);

// What the monitor does with one received message of `len` bytes (`len` as
// recvmsg returned it; `buf` holds the 512-byte receive buffer).
void handle_uevent(const char* buf, ssize_t len);

// True when the card's block device can be opened for reading.
bool sdcard_check();
// 1 when the card holds the factory test marker file, else 0.
int sdcard_file_check();
