#pragma once
// The per-call records: InData (what the host tells the module) and OutData
// (what the module answers), and the two exports' signatures.

#include <cstddef>
#include <cstdint>

#include "host/Callbacks.h"
#include "host/Commands.h"
#include "host/EffectRef.h"
#include "host/Errors.h"
#include "host/Params.h"
#include "host/Suites.h"
#include "host/World.h"

// A ratio with a signed numerator and an unsigned denominator.
struct Ratio {
    std::int32_t num;
    std::uint32_t den;
};

struct InData {
    const InteractCallbacks* interact;
    const UtilCallbacks* utils;
    EffectRef effectRef;
    // Times are value / timeScale seconds.
    std::int32_t currentTime;
    std::int32_t timeStep;
    std::int32_t timeScale;
    Ratio downsampleX;
    Ratio downsampleY;
    Ratio pixelAspectRatio;
    const BasicSuite* basicSuite;
};

inline constexpr std::size_t kReturnMessageSize = 256;

struct OutData {
    std::uint32_t version;
    std::int32_t numParams;
    std::uint32_t outFlags;
    std::uint32_t outFlags2;
    char returnMessage[kReturnMessageSize];
};

static_assert(offsetof(InData, effectRef) == 16);
static_assert(offsetof(InData, currentTime) == 24);
static_assert(offsetof(InData, downsampleX) == 36);
static_assert(offsetof(InData, basicSuite) == 64);
static_assert(sizeof(InData) == 72);
static_assert(offsetof(OutData, returnMessage) == 16);
static_assert(sizeof(OutData) == 272);

// Registration callback handed to PluginDataEntryFunction2, which passes
// inPtr back unchanged. Returns 0 once the effect is registered; a non-zero
// code (ErrBadCallbackParam for an inPtr other than the one the host
// passed) means the host will not use the registration.
using RegisterEffectFn = ErrorCode (*)(void* inPtr, const char* displayName, const char* matchName,
                                       const char* category, const char* entryPointName,
                                       std::int32_t kind, std::int32_t apiMajor,
                                       std::int32_t apiMinor, std::int32_t reserved,
                                       const char* supportAddress);

// The module's registration export: calls callback once and returns its
// answer.
using PluginDataEntryFunction2Fn = ErrorCode (*)(void* inPtr, RegisterEffectFn callback);

// The module's command export: returns 0, also for a command it ignores, or
// the code the command failed with (ErrOutOfMemory when memory ran out,
// ErrBadCallbackParam when a suite could not be had). It never throws.
using MainEntryFn = ErrorCode (*)(std::int32_t cmd, InData* inData, OutData* outData,
                                  ParamDef* params[], EffectWorld* output, void* extra);
