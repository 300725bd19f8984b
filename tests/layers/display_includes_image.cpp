// Compiled as part of the display library, which sits below the pictures: the
// include must not be found.
#include "image/painter.h"
