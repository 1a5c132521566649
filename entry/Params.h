#pragma once
// The effect's controls: their indices in the params array of every command
// (fixed by the order of declaration) and the declaration itself.

#include <cstdint>

#include "host/Records.h"

namespace mvs {

enum ParamIndex : std::int32_t {
    ParamInput = 0,  // the layer the effect is applied to; supplied by the host
    ParamCompletion = 1,
    ParamBorderSoftness = 2,
    ParamAutoSoftness = 3,
    ParamGradientGroup = 4,
    ParamLayer = 5,
    ParamProperty = 6,
    ParamBlur = 7,
    ParamInverse = 8,
    ParamGroupEnd = 9,
    ParamCount = 10,  // the nine controls plus the input layer
};

// Declares the nine controls in index order through AddParam; stops at and
// returns the first error, leaving the parameter count unset.
ErrorCode SetupParams(InData* inData, OutData* outData);

}  // namespace mvs
