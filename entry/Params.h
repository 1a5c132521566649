#pragma once
// Parameter setup: the declaration of the effect's controls to the host.

#include "host/Records.h"

namespace mvs {

// Declares the nine controls in index order through AddParam; stops at and
// returns the first error, leaving the parameter count unset.
ErrorCode SetupParams(InData* inData, OutData* outData);

}  // namespace mvs
