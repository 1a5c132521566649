#include "render/Measures.h"

#include "host/PixelTraits.h"

namespace mvs {
namespace {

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
float HueOf(const Channels& c) noexcept {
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

template <typename Pixel>
float Hue(const Pixel& pixel) noexcept {
    return HueOf(ChannelsOf(pixel));
}

template <typename Pixel>
float Measure(const Pixel& pixel, std::int32_t property) noexcept {
    using D = MeasureConstants<Pixel>;
    const Channels c = ChannelsOf(pixel);
    switch (property) {
        case PropertyRed:
            return static_cast<float>(c.r) * D::kUnit;
        case PropertyGreen:
            return static_cast<float>(c.g) * D::kUnit;
        case PropertyBlue:
            return static_cast<float>(c.b) * D::kUnit;
        case PropertyAlpha:
            return static_cast<float>(c.a) * D::kUnit;
        case PropertyLuminance: {
            // The integer sum is exact (at most 385 * 32768); the product
            // with alpha and the scale are double, rounded to float once.
            const std::int32_t sum = 117 * c.r + 204 * c.g + 64 * c.b;
            return static_cast<float>(static_cast<double>(c.a) * static_cast<double>(sum) *
                                      D::kLuminanceScale);
        }
        case PropertyLightness: {
            const std::int32_t sum = c.r + c.g + c.b;
            return static_cast<float>(static_cast<double>(c.a) * static_cast<double>(sum) *
                                      D::kLightnessScale);
        }
        case PropertyHue:
            return HueOf(c) * (1.0f / 360.0f);
        case PropertySaturation: {
            const std::int32_t max = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
            const std::int32_t min = c.r < c.g ? (c.r < c.b ? c.r : c.b) : (c.g < c.b ? c.g : c.b);
            return static_cast<float>(max - min) * D::kUnit;
        }
        default:
            return 0.0f;
    }
}

}  // namespace

float Hue16(const Pixel16& pixel) noexcept {
    return Hue(pixel);
}

float Hue8(const Pixel8& pixel) noexcept {
    return Hue(pixel);
}

float Property16(const Pixel16& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

float Property8(const Pixel8& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

}  // namespace mvs
