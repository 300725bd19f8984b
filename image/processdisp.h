// Pictures and frame composition: records, conversion, the frame wrappers
// and the drawing operations.
#pragma once

#include "image/bitmap.h"
#include "image/compose.h"
#include "image/convert.h"
#include "image/frame.h"
