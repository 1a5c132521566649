#pragma once
// The render of one frame (command 11).

#include "host/Records.h"

namespace mvs {

// Builds the render's context, renders, releases everything the render
// acquired (also when an exception passes) and returns the render's code.
// Suite failures leave as exceptions carrying their code.
ErrorCode RenderCommand(InData* inData, OutData* outData, ParamDef* params[], EffectWorld* output);

}  // namespace mvs
