#pragma once
// What the module tells the host about itself before any command, through
// PluginDataEntryFunction2; the property-list resource says the same.

#include "host/Records.h"

namespace mvs {

// Calls callback once with the registration values and returns its answer.
ErrorCode RegisterEffect(void* inPtr, RegisterEffectFn callback);

}  // namespace mvs
