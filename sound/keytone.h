// Key tones: one WAV tone loaded into memory and played on the "default"
// device, one whole period per write.
#pragma once

#include "sound/sndwav_common.h"

// The loaded tone; all empty when none is loaded.
extern pcm_container playback;

// Loads the tone at `path`, replacing any loaded one. SOUND_OK (0), or a
// negative result with nothing loaded: SOUND_CANNOT_OPEN, SOUND_BAD_HEADER,
// SOUND_SHORT_DATA, SOUND_NO_LOG, SOUND_NO_DEVICE or SOUND_BAD_PARAMS.
sound_result keytone_init(const char* path);
// Hands the loaded tone to the device; returns at once when none is loaded.
void keytone_play();
// Releases the tone, the stream and its diagnostic output. Always SOUND_OK (0).
sound_result keytone_exit();
