// Property measures against values worked out by hand from their arithmetic.
// Expected floats are compared bit for bit: each literal is the float nearest
// the decimal written, and the measures are part of the rendered output.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "render/Measures.h"
#include "render/Reference.h"

namespace mvs {
namespace {

struct Channels {
    std::uint16_t a, r, g, b;
};

enum class Depth { Eight, Sixteen };

float MeasureAt(Depth depth, Channels c, std::int32_t property) {
    if (depth == Depth::Eight) {
        const Pixel8 pixel{static_cast<std::uint8_t>(c.a), static_cast<std::uint8_t>(c.r),
                           static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
        return Property8(pixel, property);
    }
    return Property16(Pixel16{c.a, c.r, c.g, c.b}, property);
}

float HueAt(Depth depth, Channels c) {
    if (depth == Depth::Eight) {
        const Pixel8 pixel{static_cast<std::uint8_t>(c.a), static_cast<std::uint8_t>(c.r),
                           static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
        return Hue8(pixel);
    }
    return Hue16(Pixel16{c.a, c.r, c.g, c.b});
}

struct MeasureCase {
    const char* name;
    Depth depth;
    Channels pixel;
    std::int32_t property;
    float expected;
};

constexpr Channels kSample{128, 10, 200, 30};
constexpr Channels kGrey{255, 50, 50, 50};
constexpr Channels kRed{255, 255, 0, 0};
constexpr Channels kBlue{255, 0, 0, 255};
constexpr Channels kWhite{255, 255, 255, 255};
constexpr Channels kClearWhite{0, 255, 255, 255};
constexpr Channels kSample16{32768, 1000, 20000, 3000};

const MeasureCase kMeasureCases[] = {
    // Sample pixel, every measure.
    {"SampleRed", Depth::Eight, kSample, PropertyRed, 0.0392156877f},
    {"SampleAlpha", Depth::Eight, kSample, PropertyAlpha, 0.501960814f},
    {"SampleLuminance", Depth::Eight, kSample, PropertyLuminance, 0.224406004f},
    {"SampleLightness", Depth::Eight, kSample, PropertyLightness, 0.1574779f},
    {"SampleHue", Depth::Eight, kSample, PropertyHue, 0.350877225f},
    {"SampleSaturation", Depth::Eight, kSample, PropertySaturation, 0.745098054f},
    // Grey: channel and luminance round differently in the last place.
    {"GreyRed", Depth::Eight, kGrey, PropertyRed, 0.196078449f},
    {"GreyGreen", Depth::Eight, kGrey, PropertyGreen, 0.196078449f},
    {"GreyBlue", Depth::Eight, kGrey, PropertyBlue, 0.196078449f},
    {"GreyLuminance", Depth::Eight, kGrey, PropertyLuminance, 0.196078435f},
    {"GreyHue", Depth::Eight, kGrey, PropertyHue, 0.0f},
    {"GreySaturation", Depth::Eight, kGrey, PropertySaturation, 0.0f},
    {"RedLuminance", Depth::Eight, kRed, PropertyLuminance, 0.303896099f},
    {"RedLightness", Depth::Eight, kRed, PropertyLightness, 0.333333343f},
    {"RedHue", Depth::Eight, kRed, PropertyHue, 0.0f},
    {"BlueLuminance", Depth::Eight, kBlue, PropertyLuminance, 0.166233763f},
    {"BlueHue", Depth::Eight, kBlue, PropertyHue, 0.666666687f},
    {"WhiteLuminance", Depth::Eight, kWhite, PropertyLuminance, 1.0f},
    {"WhiteLightness", Depth::Eight, kWhite, PropertyLightness, 1.0f},
    // Only luminance and lightness are weighted by alpha.
    {"ClearWhiteLuminance", Depth::Eight, kClearWhite, PropertyLuminance, 0.0f},
    {"ClearWhiteLightness", Depth::Eight, kClearWhite, PropertyLightness, 0.0f},
    {"ClearWhiteRed", Depth::Eight, kClearWhite, PropertyRed, 1.0f},
    {"ClearWhiteAlpha", Depth::Eight, kClearWhite, PropertyAlpha, 0.0f},
    // 16 bits: channels run to 32768, and 1/32768 is exact.
    {"Deep32768IsOne", Depth::Sixteen, {32768, 32768, 0, 0}, PropertyRed, 1.0f},
    {"DeepHalf", Depth::Sixteen, {32768, 0, 16384, 0}, PropertyGreen, 0.5f},
    {"DeepBlue", Depth::Sixteen, kSample16, PropertyBlue, 0.091552734375f},
    {"DeepWhiteLuminance", Depth::Sixteen, {32768, 32768, 32768, 32768}, PropertyLuminance, 1.0f},
    {"DeepLuminance", Depth::Sixteen, kSample16, PropertyLuminance, 0.347900390625f},
    {"DeepLightness", Depth::Sixteen, {16384, 1000, 20000, 3000}, PropertyLightness, 0.1220703125f},
    {"DeepHue", Depth::Sixteen, kSample16, PropertyHue, 0.350877225f},
    {"DeepSaturation", Depth::Sixteen, kSample16, PropertySaturation, 0.579833984375f},
    // Alpha times the sum first, then the scale, rounded once: the other
    // grouping differs in the last place for these pixels.
    {"DeepLuminanceGrouping",
     Depth::Sixteen,
     {10648, 31505, 9332, 30053},
     PropertyLuminance,
     0.193523049f},
    {"DeepLightnessGrouping",
     Depth::Sixteen,
     {8658, 6880, 19058, 24626},
     PropertyLightness,
     0.135905772f},
    // Hue times the float 1/360, not hue / 360.
    {"HueTimesReciprocal", Depth::Eight, {255, 204, 43, 2}, PropertyHue, 0.0338283852f},
    // No popup value outside 1..8 exists; such a property measures 0.
    {"PropertyZero", Depth::Eight, kWhite, 0, 0.0f},
    {"PropertyNine", Depth::Eight, kWhite, 9, 0.0f},
    {"PropertyNegative", Depth::Sixteen, {32768, 32768, 32768, 32768}, -1, 0.0f},
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.name;
}

class MeasureTest : public testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureTest, MeasuresBitExactly) {
    const MeasureCase& c = GetParam();
    EXPECT_EQ(MeasureAt(c.depth, c.pixel, c.property), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pixels, MeasureTest, testing::ValuesIn(kMeasureCases),
                         [](const testing::TestParamInfo<MeasureCase>& tested) {
                             return std::string(tested.param.name);
                         });

struct HueCase {
    const char* name;
    Depth depth;
    Channels pixel;
    float expected;
};

const HueCase kHueCases[] = {
    {"Sample", Depth::Eight, kSample, 126.315796f},
    {"SampleDeep", Depth::Sixteen, kSample16, 126.315796f},
    {"PureRed", Depth::Eight, kRed, 0.0f},
    {"PureBlue", Depth::Eight, kBlue, 240.0f},
    {"Grey", Depth::Eight, kGrey, 0.0f},
    {"Black", Depth::Sixteen, {32768, 0, 0, 0}, 0.0f},
    // Ties: R = B > G takes the blue branch, R = G > B the green one.
    {"Magenta", Depth::Eight, {255, 255, 0, 255}, 300.0f},
    {"Yellow", Depth::Eight, {255, 255, 255, 0}, 60.0f},
    {"MagentaDeep", Depth::Sixteen, {0, 32768, 0, 32768}, 300.0f},
    // Red maximum with blue above green: a negative h wraps by 360.
    {"RedMaxWraps", Depth::Eight, {255, 200, 10, 30}, 353.684204f},
    {"RedMaxWrapsJustBelowZero", Depth::Eight, {255, 200, 0, 1}, 359.700012f},
    {"RedMaxGreenAbove", Depth::Eight, {255, 200, 30, 10}, 6.3157897f},
    {"BlueMaxRedAboveGreen", Depth::Eight, {255, 100, 10, 200}, 268.421051f},
    {"BlueMaxGreenAboveRed", Depth::Eight, {255, 10, 100, 200}, 211.578949f},
    // The reciprocal of the spread is multiplied in; dividing gives another
    // float in each branch (205 exactly for the first).
    {"ReciprocalBlueMax", Depth::Eight, {255, 0, 7, 12}, 204.999985f},
    {"ReciprocalGreenMax", Depth::Eight, {255, 0, 14, 3}, 132.857147f},
    {"ReciprocalBlueAboveRed", Depth::Eight, {255, 5, 0, 27}, 251.11113f},
    {"ReciprocalRedMax", Depth::Eight, {255, 12, 7, 0}, 35.0000038f},
    // Alpha plays no part in hue.
    {"ClearSample", Depth::Eight, {0, 10, 200, 30}, 126.315796f},
};

void PrintTo(const HueCase& c, std::ostream* os) {
    *os << c.name;
}

class HueTest : public testing::TestWithParam<HueCase> {};

TEST_P(HueTest, DegreesBitExactly) {
    const HueCase& c = GetParam();
    EXPECT_EQ(HueAt(c.depth, c.pixel), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pixels, HueTest, testing::ValuesIn(kHueCases),
                         [](const testing::TestParamInfo<HueCase>& tested) {
                             return std::string(tested.param.name);
                         });

// Over a grid of opaque 8-bit colours every measure stays in 0..1 and hue
// in 0..360 (the wrap of a negative h must never reach 360).
TEST(MeasureRange, ColoursStayInRange) {
    for (std::int32_t r = 0; r <= 255; r += 5) {
        for (std::int32_t g = 0; g <= 255; g += 5) {
            for (std::int32_t b = 0; b <= 255; b += 5) {
                const Pixel8 pixel{255, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b)};
                const float hue = Hue8(pixel);
                ASSERT_GE(hue, 0.0f) << r << ' ' << g << ' ' << b;
                ASSERT_LT(hue, 360.0f) << r << ' ' << g << ' ' << b;
                for (std::int32_t property = PropertyRed; property <= PropertySaturation;
                     ++property) {
                    const float value = Property8(pixel, property);
                    ASSERT_GE(value, 0.0f) << property;
                    ASSERT_LE(value, 1.0f) << property;
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvs
