#pragma once
// The pixel functions the host's iteration calls once per output pixel.
// They share one window rule (render/Window.h) and differ only in where the
// gradient value v of the pixel comes from.

#include <cstdint>

#include "host/Errors.h"
#include "host/PixelTraits.h"
#include "host/World.h"
#include "render/Window.h"

namespace mvs {

// Where a kernel takes v from.
enum class KernelSource { Field, World, Input };

template <typename Pixel>
using WipeKernelFn = ErrorCode (*)(void* window, std::int32_t x, std::int32_t y, Pixel* in,
                                   Pixel* out) noexcept;

// True when source has an element at every position of output, so that a
// kernel iterating output needs no bounds test on its reads.
bool SourceCovers(const EffectWorld* source, const EffectWorld& output) noexcept;

// The kernel for one render: the same results as the plain kernel of this
// source (render/Reference.h) for this window, with the property fixed, the
// measure inlined and, when window's source covers output, no bounds test;
// a gradient world that is output itself is read through the output pixel. For a property whose
// measure is an integer key of the channels rounded to a float (all but hue), it sets window's
// below and above to the keys whose measure lies below and above the window, and the kernel decides
// those pixels by the key alone. Only for the host's iteration over all of output, and only while
// window stays as it is then.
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
