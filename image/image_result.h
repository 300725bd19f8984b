// What the picture operations report, and the text their messages print
// for it. The decoders and the loads share the set; the values are the ones
// their callers have always compared with (0 is success).
#pragma once

enum image_result : int {
  IMAGE_OK = 0,
  IMAGE_UNREADABLE = 1,    // the file cannot be opened, or is no picture the decoders know
  IMAGE_CORRUPT = 2,       // a decoder's library refused the data or could not be set up
  IMAGE_NOT_LOADED = -1,   // a load ran out of memory or met corrupt data; its message said which
};

// The message text of `r`, as printed after the file's name; never null.
const char* image_result_text(image_result r);
// The message for a load that ran out of memory.
inline constexpr const char kImageOutOfMemory[] = "Out of memory.";
