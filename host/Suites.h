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
    // Points *suite at the table of the named suite and returns 0; the table
    // stays valid until the matching ReleaseSuite, and every such
    // acquisition must be paired with one. A non-zero code
    // (ErrBadCallbackParam for an unknown name or version, or a null
    // argument) leaves *suite null and lends nothing.
    ErrorCode (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
    // Gives back one acquisition of the named suite and returns 0;
    // ErrBadCallbackParam, giving back nothing, for a name or version the
    // host does not offer. Any other non-zero code still ends the
    // acquisition: it is not to be released again.
    ErrorCode (*ReleaseSuite)(const char* name, std::int32_t version);
};

inline constexpr const char* kWorldSuiteName = "PF World Suite";
inline constexpr std::int32_t kWorldSuiteVersion = 2;
inline constexpr const char* kIterate8SuiteName = "PF Iterate8 Suite";
inline constexpr const char* kIterate16SuiteName = "PF iterate16 Suite";
inline constexpr std::int32_t kIterateSuiteVersion = 1;

struct WorldSuite2 {
    // Allocates a width x height world of the given format into *world;
    // clear (0 or 1) asks for zeroed pixels, and uncleared ones hold
    // anything. Rows may be padded: rowBytes can exceed the row's pixels.
    // Returns 0 once *world is lent, and the world must go back through
    // DisposeWorld. Even then it may have come back without pixels (a null
    // data pointer) or smaller than asked, which the caller must check
    // before using it. A non-zero code (ErrOutOfMemory when the memory
    // cannot be had, ErrBadCallbackParam for a negative size, a format
    // other than PixelFormatArgb32 and PixelFormatArgb64, or a null world)
    // leaves *world as it was and lends nothing.
    ErrorCode (*NewWorld)(EffectRef ref, std::int32_t width, std::int32_t height,
                          std::uint8_t clear, PixelFormat format, EffectWorld* world);
    // Gives back a world NewWorld lent and returns 0; ErrBadCallbackParam,
    // giving back nothing, for a null world or one the host did not lend or
    // already got back. Any other non-zero code still takes the world back:
    // it is not to be disposed of again, nor its pixels touched.
    ErrorCode (*DisposeWorld)(EffectRef ref, EffectWorld* world);
};

// Called once per pixel of dst, possibly on several threads at once; in and
// out are the pixels of src and dst at (x, y), and where src is null or has
// no pixel (x, y), in points at a zeroed pixel of the host's own. Returns 0
// to go on; a non-zero code stops the iteration, which returns it. Must not
// throw.
using PixelFn8 = ErrorCode (*)(void* refcon, std::int32_t x, std::int32_t y, Pixel8* in,
                               Pixel8* out);
using PixelFn16 = ErrorCode (*)(void* refcon, std::int32_t x, std::int32_t y, Pixel16* in,
                                Pixel16* out);

struct Iterate8Suite1 {
    // With a null area, calls pixelFn for every pixel of dst, an 8-bit
    // world, reading src (8-bit too, or null) where it has pixels; rows
    // progressBase .. progressFinal count toward the host's progress display.
    // Returns 0 once every call returned 0. Otherwise it returns the first
    // non-zero code a call returned, and pixels not yet visited by then may
    // never be: dst is left partly written. A non-zero code before any call
    // (ErrBadCallbackParam for a null pixelFn, a dst without pixels, or a
    // world of the other depth) visits nothing.
    ErrorCode (*Iterate)(InData* inData, std::int32_t progressBase, std::int32_t progressFinal,
                         EffectWorld* src, const Rect* area, void* refcon, PixelFn8 pixelFn,
                         EffectWorld* dst);
};

struct Iterate16Suite1 {
    // The same over 16-bit worlds: dst, and src when it is not null, have
    // WorldFlagDeep set; either of them 8-bit is answered
    // ErrBadCallbackParam before any call.
    ErrorCode (*Iterate)(InData* inData, std::int32_t progressBase, std::int32_t progressFinal,
                         EffectWorld* src, const Rect* area, void* refcon, PixelFn16 pixelFn,
                         EffectWorld* dst);
};
