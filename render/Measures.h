#pragma once
// The eight property measures of a gradient pixel. Each returns a single-
// precision value in 0..1 for every valid pixel; the arithmetic is part of
// the effect's output and must stay bit-exact (order of operations, the
// single/double steps, the reciprocal constants).
//
// Each measure is defined once, inline, as MeasureAs<property>, so that a
// kernel specialised for one property has it inlined; Property16/Property8
// choose among the same definitions by the popup value.

#include <cstdint>
#include <type_traits>

#include "effect/Properties.h"
#include "host/PixelTraits.h"
#include "host/World.h"

namespace mvs {

// Constants of the property measures. 1/M is formed in single precision,
// which gives exactly 2^-15 for 32768 and the float nearest 1/255 for 255;
// the luminance and lightness scales are double constants, rounded once.
template <typename Pixel>
struct MeasureConstants {
    static constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    static constexpr float kUnit = 1.0f / static_cast<float>(kMax);
    static constexpr double kSquare = static_cast<double>(kMax) * static_cast<double>(kMax);
    static constexpr double kLuminanceScale = 1.0 / (kSquare * 385.0);
    static constexpr double kLightnessScale = 1.0 / (kSquare * 3.0);
};

static_assert(MeasureConstants<Pixel16>::kUnit == 0x1p-15f);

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

namespace measure {

struct Channels {
    std::int32_t a, r, g, b;
};

template <typename Pixel>
constexpr Channels ChannelsOf(const Pixel& pixel) noexcept {
    return {pixel.alpha, pixel.red, pixel.green, pixel.blue};
}

// The branches decide ties: R = B > G goes to the blue branch (magenta is
// 300, not -60), R = G > B to the green one. The reciprocal of the spread is
// taken once in float and multiplied in; dividing instead rounds differently.
inline float HueOf(const Channels& c) noexcept {
    std::int32_t spread = 0;
    float h = 0.0f;
    if (c.r > c.g) {
        if (c.r > c.b) {
            const std::int32_t min = c.g > c.b ? c.b : c.g;
            spread = c.r - min;
            h = static_cast<float>(c.g - c.b) * (1.0f / static_cast<float>(spread));
        } else {
            spread = c.b - c.g;
            h = static_cast<float>(c.r - c.g) * (1.0f / static_cast<float>(spread)) + 4.0f;
        }
    } else if (c.g > c.b) {
        const std::int32_t min = c.b > c.r ? c.r : c.b;
        spread = c.g - min;
        h = static_cast<float>(c.b - c.r) * (1.0f / static_cast<float>(spread)) + 2.0f;
    } else {
        spread = c.b - c.r;
        if (spread == 0) {
            return 0.0f;
        }
        h = static_cast<float>(c.r - c.g) * (1.0f / static_cast<float>(spread)) + 4.0f;
    }
    float hue = h * 60.0f;
    if (hue < 0.0f) {
        hue += 360.0f;
    }
    return hue;
}

// The integers luminance, lightness and saturation scale (exact: the sums
// are at most 385 * 32768).
inline std::int32_t LuminanceSum(const Channels& c) noexcept {
    return 117 * c.r + 204 * c.g + 64 * c.b;
}
inline std::int32_t LightnessSum(const Channels& c) noexcept {
    return c.r + c.g + c.b;
}
inline std::int32_t Spread(const Channels& c) noexcept {
    const std::int32_t max = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
    const std::int32_t min = c.r < c.g ? (c.r < c.b ? c.r : c.b) : (c.g < c.b ? c.g : c.b);
    return max - min;
}

}  // namespace measure

// The measure of one property; a value outside 1..8 measures 0.
template <std::int32_t property, typename Pixel>
inline float MeasureAs(const Pixel& pixel) noexcept {
    using D = MeasureConstants<Pixel>;
    const measure::Channels c = measure::ChannelsOf(pixel);
    if constexpr (property == PropertyRed) {
        return static_cast<float>(c.r) * D::kUnit;
    } else if constexpr (property == PropertyGreen) {
        return static_cast<float>(c.g) * D::kUnit;
    } else if constexpr (property == PropertyBlue) {
        return static_cast<float>(c.b) * D::kUnit;
    } else if constexpr (property == PropertyAlpha) {
        return static_cast<float>(c.a) * D::kUnit;
    } else if constexpr (property == PropertyLuminance) {
        // The product with alpha and the scale are double, rounded to float
        // once.
        return static_cast<float>(static_cast<double>(c.a) *
                                  static_cast<double>(measure::LuminanceSum(c)) *
                                  D::kLuminanceScale);
    } else if constexpr (property == PropertyLightness) {
        return static_cast<float>(static_cast<double>(c.a) *
                                  static_cast<double>(measure::LightnessSum(c)) *
                                  D::kLightnessScale);
    } else if constexpr (property == PropertyHue) {
        return measure::HueOf(c) * (1.0f / 360.0f);
    } else if constexpr (property == PropertySaturation) {
        return static_cast<float>(measure::Spread(c)) * D::kUnit;
    } else {
        return 0.0f;
    }
}

// Calls f with the property as a compile-time constant
// (std::integral_constant), 0 for a value outside 1..8: the one switch from
// the popup's number to the measures' specialisations.
template <typename F>
decltype(auto) WithProperty(std::int32_t property, F&& f) {
    switch (property) {
        case PropertyRed:
            return f(std::integral_constant<std::int32_t, PropertyRed>{});
        case PropertyGreen:
            return f(std::integral_constant<std::int32_t, PropertyGreen>{});
        case PropertyBlue:
            return f(std::integral_constant<std::int32_t, PropertyBlue>{});
        case PropertyAlpha:
            return f(std::integral_constant<std::int32_t, PropertyAlpha>{});
        case PropertyLuminance:
            return f(std::integral_constant<std::int32_t, PropertyLuminance>{});
        case PropertyLightness:
            return f(std::integral_constant<std::int32_t, PropertyLightness>{});
        case PropertyHue:
            return f(std::integral_constant<std::int32_t, PropertyHue>{});
        case PropertySaturation:
            return f(std::integral_constant<std::int32_t, PropertySaturation>{});
        default:
            return f(std::integral_constant<std::int32_t, 0>{});
    }
}

}  // namespace mvs
