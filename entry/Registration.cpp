#include "entry/Registration.h"

#include "mvs/BuildConfig.h"

namespace mvs {

ErrorCode RegisterEffect(void* inPtr, RegisterEffectFn callback) {
    // The host may compare the two names by address, so both are one string.
    return callback(inPtr, kDisplayName, kMatchName, kCategory, kEntryPointName, kEffectKind,
                    kApiMajor, kApiMinor, kReservedInfo, build::kSupportAddress);
}

}  // namespace mvs
