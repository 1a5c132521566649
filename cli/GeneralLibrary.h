#pragma once
// The general image library's part of the tool, loaded the first time a
// job needs it: a file of a format the common ones leave, a picture to
// resample, or one of the pictures the tool draws.

#include "cli/GeneralTable.h"

namespace mvs::cli {

// The loaded library's table. The first call loads it, once for the
// process whichever thread calls; throws Failure naming the file and the
// loader's reason when it cannot be loaded, on this and every later call.
const GeneralImageTable& GeneralImages();

}  // namespace mvs::cli
