/*
 * Fills the host's registration callback from compile-time identity constants and the build's
 * support address, passing inPtr through unread.
 */
#include "entry/Registration.h"

#include "effect/Identity.h"
#include "mvs/BuildConfig.h"

namespace mvs {

ErrorCode RegisterEffect(void* inPtr, RegisterEffectFn callback) {
    return callback(inPtr, kDisplayName, kMatchName, kCategory, kEntryPointName, kEffectKind,
                    kApiMajor, kApiMinor, kReservedInfo, build::kSupportAddress);
}

}  // namespace mvs
