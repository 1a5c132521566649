#pragma once
// The pixel functions the host's iteration calls once per output pixel.
// They share one window rule and differ only in where the gradient value v
// of the pixel comes from.

#include <cstdint>

#include "host/Errors.h"
#include "host/PixelTraits.h"
#include "host/World.h"

namespace mvs {

// The measure keys first .. first + span (none when span is 0 and first
// is -1); see PickKernel.
struct KeyRange {
    std::int64_t first;
    std::uint64_t span;
};

// Filled once per render, then only read, from any number of threads.
struct WipeWindow {
    std::int32_t property;  // 1..8
    std::uint8_t invert;    // non-zero: v becomes 1 - v before the comparisons
    float lo;               // window start
    float hi;               // window end
    float scale;            // 1 / ((hi - lo) + 0.001)
    // Field kernels: the property field (one float a pixel).
    // World kernels: the gradient world (pixels of the kernel's depth).
    const EffectWorld* source;
    // Set by PickKernel for the kernel it picks; the plain kernels ignore
    // them.
    KeyRange below{-1, 0}, above{-1, 0};
};

// Every kernel returns ErrNone. The iteration walks the output world, which
// may be larger than the source: for a pixel (x, y) outside the source's
// width and height, or when source or its data is null, the field and world
// kernels read nothing and take v = 0 (a measure of 0). Row strides of the
// source may be negative.

// v from the property field in window->source: the float at
// data + y * rowBytes + 4 * x.
ErrorCode FieldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept;
ErrorCode FieldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept;

// v measured from the gradient world's pixel at (x, y):
// data + y * rowBytes + sizeof(pixel) * x.
ErrorCode WorldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept;
ErrorCode WorldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept;

// v measured from the input pixel itself.
ErrorCode InputKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept;
ErrorCode InputKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept;

// Where a kernel takes v from.
enum class KernelSource { Field, World, Input };

template <typename Pixel>
using WipeKernelFn = ErrorCode (*)(void* window, std::int32_t x, std::int32_t y, Pixel* in,
                                   Pixel* out) noexcept;

// Either depth's plain kernel, for code written once over both; the
// reference every picked kernel below is held to.
template <typename Pixel>
constexpr auto KernelFor(KernelSource source) noexcept {
    if constexpr (PixelTraits<Pixel>::kDeep) {
        return source == KernelSource::Field   ? FieldKernel16
               : source == KernelSource::World ? WorldKernel16
                                               : InputKernel16;
    } else {
        return source == KernelSource::Field   ? FieldKernel8
               : source == KernelSource::World ? WorldKernel8
                                               : InputKernel8;
    }
}

// True when source has an element at every position of output, so that a
// kernel iterating output needs no bounds test on its reads.
bool SourceCovers(const EffectWorld* source, const EffectWorld& output) noexcept;

// The kernel for one render: the same results as KernelFor(source) for this
// window, with the property fixed, the measure inlined and, when window's
// source covers output, no bounds test; a gradient world that is output
// itself is read through the output pixel. For a property whose measure is
// an integer key of the channels rounded to a float (all but hue), it sets
// window's below and above to the keys whose measure lies below and above
// the window, and the kernel decides those pixels by the key alone. Only
// for the host's iteration over all of output, and only while window stays
// as it is then.
WipeKernelFn<Pixel16> PickKernel16(KernelSource source, WipeWindow& window,
                                   const EffectWorld& output) noexcept;
WipeKernelFn<Pixel8> PickKernel8(KernelSource source, WipeWindow& window,
                                 const EffectWorld& output) noexcept;

template <typename Pixel>
WipeKernelFn<Pixel> PickKernel(KernelSource source, WipeWindow& window,
                               const EffectWorld& output) noexcept {
    if constexpr (PixelTraits<Pixel>::kDeep) {
        return PickKernel16(source, window, output);
    } else {
        return PickKernel8(source, window, output);
    }
}

}  // namespace mvs
