#pragma once
// MainEntry's body: answers the small commands, hands parameter setup and
// rendering on, and turns every exception into an error code.

#include <cstdint>

#include "host/Records.h"

namespace mvs {

ErrorCode Dispatch(std::int32_t cmd, InData* inData, OutData* outData, ParamDef* params[],
                   EffectWorld* output, void* extra) noexcept;

}  // namespace mvs
