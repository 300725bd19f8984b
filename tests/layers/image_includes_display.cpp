// Compiled as part of the pictures, which sit below the screen (both share
// only the frame): the include must not be found.
#include "display/screen.h"
