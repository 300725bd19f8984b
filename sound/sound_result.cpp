/*
 * Maps each sound_result to the fixed text a message prints before its file or reason.
 */
#include "sound/sound_result.h"

const char* sound_result_text(sound_result r) {
  switch (r) {
    case SOUND_OK: return "ok";
    case SOUND_CANNOT_OPEN: return "Error open";
    case SOUND_NOT_PLAIN_WAV: return "non standard wav file.";
    case SOUND_HEADER_READ: return "Error WAV_ReadHeader";
    case SOUND_HEADER_WRITE: return "Error WAV_WriteHeader";
    case SOUND_BAD_HEADER: return "Error WAV_Parse";
    case SOUND_SHORT_DATA: return "Error WAV data";
    case SOUND_NO_LOG: return "Error snd_output_stdio_attach";
    case SOUND_NO_DEVICE: return "Error snd_pcm_open";
    case SOUND_BAD_FORMAT: return "Error get_snd_pcm_format";
    case SOUND_BAD_PARAMS: return "Error set_snd_pcm_params";
  }
  // A value outside the enum, cast from an int, still gets text.
  return "unknown sound result";
}
