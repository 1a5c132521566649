// A module file with both exports that never calls the registration
// callback: it loads, but registers no effect.

#include "host/Records.h"

#define SILENT_EXPORT extern "C" __attribute__((visibility("default")))

SILENT_EXPORT ErrorCode PluginDataEntryFunction2(void*, RegisterEffectFn) {
    return ErrNone;
}

SILENT_EXPORT ErrorCode MainEntry(std::int32_t, InData*, OutData*, ParamDef*[], EffectWorld*,
                                  void*) {
    return ErrNone;
}
