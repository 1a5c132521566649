#pragma once
// The plain forms the module's specialised code is held to: the wipe
// kernels as one window rule over a value found the obvious way, and the hue
// in degrees. Tests and benchmarks compare against them; they are not linked
// into the module.

#include <cstdint>

#include "host/Errors.h"
#include "host/PixelTraits.h"
#include "host/World.h"
#include "render/Kernels.h"

namespace mvs {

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

// Either depth's plain kernel, for code written once over both; the
// reference every kernel PickKernel picks is held to.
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

// Hue in degrees, 0 <= hue < 360, of the three colour channels: the hue
// measure before its scaling to 0..1.
float Hue16(const Pixel16& pixel) noexcept;
float Hue8(const Pixel8& pixel) noexcept;

}  // namespace mvs
