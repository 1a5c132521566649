#pragma once
// The effect's controls as data: their indices in the params array of every
// command (fixed by the order of declaration), their identifiers and their
// settings. Parameter setup declares exactly these rows; everything else
// that needs a control's index, range or default reads it here.

#include <array>
#include <cstddef>
#include <cstdint>

#include "effect/Fixed.h"
#include "effect/Properties.h"
#include "host/Params.h"

namespace mvs {

enum ParamIndex : std::int32_t {
    ParamInput = 0,  // the layer the effect is applied to; supplied by the host
    ParamCompletion = 1,
    ParamBorderSoftness = 2,
    ParamAutoSoftness = 3,
    ParamGradientGroup = 4,
    ParamLayer = 5,
    ParamProperty = 6,
    ParamBlur = 7,
    ParamInverse = 8,
    ParamGroupEnd = 9,
    ParamCount = 10,  // the nine controls plus the input layer
};

// One declared control. Fields a type does not use stay zero, as they do in
// the record the host receives.
struct Control {
    ParamIndex index;
    // Stored in saved projects: never changes for a control, and does not
    // follow the index order.
    std::int32_t id;
    ParamType type;
    const char* name = "";
    // Slider: value, default, ranges, precision, display. Checkbox: value
    // and default (0 or 1). Popup: 1-based value and default choice.
    Fixed value = 0;
    Fixed defaultValue = 0;
    Fixed validMin = 0;
    Fixed validMax = 0;
    Fixed sliderMin = 0;
    Fixed sliderMax = 0;
    std::int16_t precision = 0;
    std::int16_t displayFlags = 0;
    const char* label = nullptr;    // checkbox
    const char* choices = nullptr;  // popup
    std::int16_t choiceCount = 0;
    std::int32_t defaultLayer = LayerDefaultNone;  // layer
};

inline constexpr std::array<Control, ParamCount - 1> kControls{{
    {.index = ParamCompletion,
     .id = 1,
     .type = ParamTypeFixedSlider,
     .name = "Completion",
     .validMax = kFixedOne,
     .sliderMax = kFixedOne,
     .precision = 1,
     .displayFlags = ValueDisplayPercent},
    // 0x1999 shows as 10.0 %, just under a tenth.
    {.index = ParamBorderSoftness,
     .id = 2,
     .type = ParamTypeFixedSlider,
     .name = "Border Softness",
     .value = 0x1999,
     .defaultValue = 0x1999,
     .validMax = kFixedOne,
     .sliderMax = kFixedOne,
     .precision = 1,
     .displayFlags = ValueDisplayPercent},
    {.index = ParamAutoSoftness, .id = 3, .type = ParamTypeCheckbox, .label = "Auto Softness"},
    // Holds the controls up to the group end.
    {.index = ParamGradientGroup, .id = 8, .type = ParamTypeGroupStart, .name = "Gradient"},
    {.index = ParamLayer,
     .id = 5,
     .type = ParamTypeLayer,
     .name = "Layer",
     .defaultLayer = LayerDefaultMyself},
    {.index = ParamProperty,
     .id = 6,
     .type = ParamTypePopup,
     .name = "Property",
     .value = PropertyLuminance,
     .defaultValue = PropertyLuminance,
     .choices = kPropertyChoices,
     .choiceCount = kPropertyChoiceCount},
    // Pixels, not percent: valid up to 100, the slider up to 25.
    {.index = ParamBlur,
     .id = 4,
     .type = ParamTypeFixedSlider,
     .name = "Blur",
     .validMax = 100 * kFixedOne,
     .sliderMax = 25 * kFixedOne,
     .precision = 1},
    {.index = ParamInverse, .id = 7, .type = ParamTypeCheckbox, .label = "Inverse Gradient"},
    {.index = ParamGroupEnd, .id = 9, .type = ParamTypeGroupEnd},
}};

// The row of a declared control (index 1 .. ParamCount - 1).
constexpr const Control& ControlAt(ParamIndex index) noexcept {
    return kControls[static_cast<std::size_t>(index) - 1];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kControls.size(); ++i) {
            if (kControls[i].index != static_cast<std::int32_t>(i + 1)) {
                return false;
            }
        }
        return true;
    }(),
    "rows are in index order: the order of the table is the order of declaration");

}  // namespace mvs
