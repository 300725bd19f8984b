/*
 * Maps each image_result to the text printed after a file's name.
 */
#include "image/image_result.h"

const char* image_result_text(image_result r) {
  switch (r) {
    case IMAGE_OK: return "ok";
    case IMAGE_UNREADABLE: return "Unable to access file or file format unknown.";
    case IMAGE_CORRUPT: return "Image data is corrupt?";
    case IMAGE_NOT_LOADED: return "not loaded";
  }
  // Values outside the enum land here, so no call returns null.
  return "unknown image result";
}
