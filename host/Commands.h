#pragma once
// Command numbers the host sends through MainEntry, and the output-flag bits
// the module reports back. Numbers not listed here are commands the effect
// ignores (it answers 0 and changes nothing).

#include <cstdint>

enum Command : std::int32_t {
    CmdAbout = 0,
    CmdGlobalSetup = 1,
    CmdParamsSetup = 4,
    CmdRender = 11,
    CmdQueryDynamicFlags = 18,
};

// OutData::outFlags
enum : std::uint32_t {
    // The effect checks out parameters at times other than the rendered frame.
    OutFlagWideTimeInput = 1u << 1,
    // The effect renders 16-bit worlds.
    OutFlagDeepColor = 1u << 25,
};

// OutData::outFlags2
enum : std::uint32_t {
    // The effect answers CmdQueryDynamicFlags.
    OutFlag2DynamicFlags = 1u << 0,
    // Renders of this effect may run on several threads at once.
    OutFlag2ThreadedRender = 1u << 27,
};
