// The module's only two exports. Everything the host can call enters here,
// and no exception may leave: MainEntry is the one catch boundary.

#include "entry/Dispatcher.h"
#include "entry/Registration.h"

#if defined(_WIN32)
#define MVS_EXPORT extern "C" __declspec(dllexport)
#else
#define MVS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MVS_EXPORT ErrorCode PluginDataEntryFunction2(void* inPtr, RegisterEffectFn callback) {
    return mvs::RegisterEffect(inPtr, callback);
}

MVS_EXPORT ErrorCode MainEntry(std::int32_t cmd, InData* inData, OutData* outData,
                               ParamDef* params[], EffectWorld* output, void* extra) {
    return mvs::Dispatch(cmd, inData, outData, params, output, extra);
}
