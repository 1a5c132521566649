#pragma once
// What the effect tells the host about itself: the values it registers
// through PluginDataEntryFunction2 and, identically, in the property-list
// resource, and the version and capabilities global setup reports.

#include <cstdint>

#include "host/Commands.h"

namespace mvs {

inline constexpr char kDisplayName[] = "Morvenshutter";
// The host may compare the two names by address, so both are one string.
inline constexpr const char* kMatchName = kDisplayName;
inline constexpr char kCategory[] =
    "$$$/Quillvane/FiltersAndEffects/Category/Transition=Transition";
inline constexpr char kEntryPointName[] = "MainEntry";
inline constexpr std::int32_t kEffectKind = 0x65464B54;  // "eFKT"
// The version of the host's interface the effect is written against.
inline constexpr std::int32_t kApiMajor = 13;
inline constexpr std::int32_t kApiMinor = 28;
inline constexpr std::int32_t kReservedInfo = 8;

// The effect's own version.
enum VersionStage : std::uint32_t {
    StageDevelop = 0,
    StageAlpha = 1,
    StageBeta = 2,
    StageRelease = 3,
};
inline constexpr std::uint32_t kVersionMajor = 1;
inline constexpr std::uint32_t kVersionMinor = 8;
inline constexpr std::uint32_t kVersionFix = 0;
inline constexpr std::uint32_t kVersionStage = StageRelease;
inline constexpr std::uint32_t kVersionBuild = 0;

// The host's packing of a version into one word: build in bits 0-8, stage
// in 9-10, fix in 11-14, minor in 15-18, major in 19-21.
constexpr std::uint32_t PackVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t fix,
                                    std::uint32_t stage, std::uint32_t build) noexcept {
    return (major & 0x7u) << 19 | (minor & 0xFu) << 15 | (fix & 0xFu) << 11 | (stage & 0x3u) << 9 |
           (build & 0x1FFu);
}

// The parts of a packed version word, as PackVersion took them.
struct VersionParts {
    std::uint32_t major, minor, fix, stage, build;
};

constexpr VersionParts UnpackVersion(std::uint32_t word) noexcept {
    return {(word >> 19) & 0x7u, (word >> 15) & 0xFu, (word >> 11) & 0xFu, (word >> 9) & 0x3u,
            word & 0x1FFu};
}

static_assert(kVersionMajor <= 0x7u && kVersionMinor <= 0xFu && kVersionFix <= 0xFu &&
                  kVersionStage <= 0x3u && kVersionBuild <= 0x1FFu,
              "every part of the version fits its bits");

inline constexpr std::uint32_t kEffectVersion =
    PackVersion(kVersionMajor, kVersionMinor, kVersionFix, kVersionStage, kVersionBuild);
static_assert(kEffectVersion == 0x000C0600u, "the version word the host knows the effect by");
static_assert(
    [] {
        const VersionParts v = UnpackVersion(PackVersion(5, 9, 3, 2, 300));
        return v.major == 5 && v.minor == 9 && v.fix == 3 && v.stage == 2 && v.build == 300;
    }(),
    "unpacking takes back what packing put in");

// Wide time input: "Auto Softness" reads Completion at the neighbouring
// frames. Deep colour: the effect renders 16-bit worlds.
inline constexpr std::uint32_t kOutFlags = OutFlagWideTimeInput | OutFlagDeepColor;
// Dynamic flags: the effect answers CmdQueryDynamicFlags. Threaded render:
// renders share nothing, so the host may run them at once.
inline constexpr std::uint32_t kOutFlags2 = OutFlag2DynamicFlags | OutFlag2ThreadedRender;
static_assert(kOutFlags == 0x02000002u && kOutFlags2 == 0x08000001u);

}  // namespace mvs
