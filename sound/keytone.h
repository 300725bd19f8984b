// Key tones: one WAV tone loaded into memory and played on the "default"
// device, one whole period per write.
#pragma once

#include "sound/sndwav_common.h"

// The loaded tone; all empty when none is loaded.
extern pcm_container playback;

// Loads the tone at `path`, replacing any loaded one. 0, or -1 with nothing loaded.
int keytone_init(const char* path);
// Hands the loaded tone to the device; returns at once when none is loaded.
void keytone_play();
// Releases the tone, the stream and its diagnostic output. Always 0.
int keytone_exit();
