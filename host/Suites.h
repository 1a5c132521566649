#pragma once
// The suite broker and the three suites the module uses. A suite is a table
// of function pointers known by a name and a version; the broker lends the
// table until the matching ReleaseSuite.

#include <cstdint>

#include "host/EffectRef.h"
#include "host/Errors.h"
#include "host/World.h"

// Declared in host/Records.h, which includes this header for the broker's
// place in InData.
struct InData;

struct BasicSuite {
    // Points *suite at the table of the named suite. An unknown name or
    // version yields a non-zero code and leaves *suite null.
    ErrorCode (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
    // Gives back one acquisition of the named suite.
    ErrorCode (*ReleaseSuite)(const char* name, std::int32_t version);
};

inline constexpr const char* kWorldSuiteName = "PF World Suite";
inline constexpr std::int32_t kWorldSuiteVersion = 2;
inline constexpr const char* kIterate8SuiteName = "PF Iterate8 Suite";
inline constexpr const char* kIterate16SuiteName = "PF iterate16 Suite";
inline constexpr std::int32_t kIterateSuiteVersion = 1;

struct WorldSuite2 {
    // Allocates a width x height world of the given format; clear (0 or 1)
    // asks for zeroed pixels. The world must go back through DisposeWorld.
    ErrorCode (*NewWorld)(EffectRef ref, std::int32_t width, std::int32_t height,
                          std::uint8_t clear, PixelFormat format, EffectWorld* world);
    ErrorCode (*DisposeWorld)(EffectRef ref, EffectWorld* world);
};

// Called once per pixel of dst, possibly on several threads at once; in and
// out are the pixels of src and dst at (x, y). Must not throw.
using PixelFn8 = ErrorCode (*)(void* refcon, std::int32_t x, std::int32_t y, Pixel8* in,
                               Pixel8* out);
using PixelFn16 = ErrorCode (*)(void* refcon, std::int32_t x, std::int32_t y, Pixel16* in,
                                Pixel16* out);

struct Iterate8Suite1 {
    // With a null area, visits every pixel of dst (rows progressBase ..
    // progressFinal count toward the host's progress display) and returns
    // the first non-zero code a pixel function returned.
    ErrorCode (*Iterate)(InData* inData, std::int32_t progressBase, std::int32_t progressFinal,
                         EffectWorld* src, const Rect* area, void* refcon, PixelFn8 pixelFn,
                         EffectWorld* dst);
};

struct Iterate16Suite1 {
    ErrorCode (*Iterate)(InData* inData, std::int32_t progressBase, std::int32_t progressFinal,
                         EffectWorld* src, const Rect* area, void* refcon, PixelFn16 pixelFn,
                         EffectWorld* dst);
};
