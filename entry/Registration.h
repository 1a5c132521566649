#pragma once
// What the module tells the host about itself before any command: through
// PluginDataEntryFunction2 and, identically, in the property-list resource.

#include <cstdint>

#include "host/Records.h"

namespace mvs {

inline constexpr const char kDisplayName[] = "Morvenshutter";
inline constexpr const char* kMatchName = kDisplayName;
inline constexpr const char kCategory[] =
    "$$$/Quillvane/FiltersAndEffects/Category/Transition=Transition";
inline constexpr const char kEntryPointName[] = "MainEntry";
inline constexpr std::int32_t kEffectKind = 0x65464B54;  // "eFKT"
inline constexpr std::int32_t kApiMajor = 13;
inline constexpr std::int32_t kApiMinor = 28;
inline constexpr std::int32_t kReservedInfo = 8;

// Version 1.8, fix 0, release stage, build 0, in the host's packing.
inline constexpr std::uint32_t kEffectVersion = 0x000C0600;
inline constexpr std::uint32_t kOutFlags = 0x02000002;   // wide time input, deep colour
inline constexpr std::uint32_t kOutFlags2 = 0x08000001;  // dynamic flags, threaded render

// Calls callback once with the registration values and returns its answer.
ErrorCode RegisterEffect(void* inPtr, RegisterEffectFn callback);

}  // namespace mvs
