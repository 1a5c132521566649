#pragma once
// The properties a gradient pixel can be measured by: the values of the
// "Property" control, 1-based in the order of its choices.

#include <cstdint>

namespace mvs {

enum Property : std::int32_t {
    PropertyRed = 1,
    PropertyGreen = 2,
    PropertyBlue = 3,
    PropertyAlpha = 4,
    PropertyLuminance = 5,
    PropertyLightness = 6,
    PropertyHue = 7,
    PropertySaturation = 8,
};

// The popup's choices, one per property in value order, separated by '|'.
inline constexpr char kPropertyChoices[] =
    "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation";
inline constexpr std::int16_t kPropertyChoiceCount = 8;

static_assert(
    [] {
        std::int16_t choices = 1;
        for (const char c : kPropertyChoices) {
            choices = static_cast<std::int16_t>(choices + (c == '|' ? 1 : 0));
        }
        return choices;
    }() == kPropertyChoiceCount &&
        PropertySaturation == kPropertyChoiceCount,
    "one choice per property, the last property the last choice");

}  // namespace mvs
