// Compiled as part of text, which the drawing calls over the default screen
// are built on: the include must not be found.
#include "facade/drawing.h"
