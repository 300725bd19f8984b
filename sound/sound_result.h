// What the key tone and WAV header operations report, and the text their
// messages print for it.
#pragma once

// 0 for success, failures negative: callers test `!= 0` or `< 0`.
enum sound_result : int {
  SOUND_OK = 0,
  SOUND_CANNOT_OPEN = -1,    // the tone file; errno says why
  SOUND_NOT_PLAIN_WAV = -2,  // a header other than the plain 44-byte PCM one
  SOUND_HEADER_READ = -3,    // the file ends inside the header, or the read failed
  SOUND_HEADER_WRITE = -4,
  SOUND_BAD_HEADER = -5,     // the tone's header: either of the two above
  SOUND_SHORT_DATA = -6,     // less data than the header declares
  SOUND_NO_LOG = -7,         // the library's diagnostic output
  SOUND_NO_DEVICE = -8,
  SOUND_BAD_FORMAT = -9,     // a sample format the device is not offered
  SOUND_BAD_PARAMS = -10,    // the stream could not be set up for the tone
};

// The message text of `r`, without what follows it (the file, the reason);
// never null.
const char* sound_result_text(sound_result r);
