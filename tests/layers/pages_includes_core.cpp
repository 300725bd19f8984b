// Compiled as part of the pages, which sit below the programs' core: the
// include must not be found.
#include "core/launcher_state.h"
