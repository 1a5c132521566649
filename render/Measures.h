#pragma once
// The eight property measures of a gradient pixel. Each returns a single-
// precision value in 0..1 for every valid pixel; the arithmetic is part of
// the effect's output and must stay bit-exact (order of operations, the
// single/double steps, the reciprocal constants).

#include <cstdint>

#include "effect/Properties.h"
#include "host/World.h"

namespace mvs {

// Hue in degrees, 0 <= hue < 360, of the three colour channels.
float Hue16(const Pixel16& pixel) noexcept;
float Hue8(const Pixel8& pixel) noexcept;

// property is the popup value 1..8; any other value measures 0.
float Property16(const Pixel16& pixel, std::int32_t property) noexcept;
float Property8(const Pixel8& pixel, std::int32_t property) noexcept;

// Either depth's measure, for code written once over both.
inline float MeasureProperty(const Pixel16& pixel, std::int32_t property) noexcept {
    return Property16(pixel, property);
}
inline float MeasureProperty(const Pixel8& pixel, std::int32_t property) noexcept {
    return Property8(pixel, property);
}

}  // namespace mvs
