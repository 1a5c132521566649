#include "entry/Params.h"

#include <array>
#include <cstring>

namespace mvs {
namespace {

// One row per control, in declaration order. Identifiers are stored in saved
// projects and do not follow the index order: none may ever change.
struct Control {
    ParamIndex index;
    const char* name;
    std::int32_t id;
    ParamType type;
    Fixed value;  // slider and checkbox value; popup choice
    Fixed defaultValue;
    Fixed validMin, validMax;
    Fixed sliderMin, sliderMax;
    std::int16_t precision;
    std::int16_t displayFlags;
    const char* text;  // checkbox label or popup choices
    std::int16_t choiceCount;
};

constexpr Fixed kOne = 0x10000;
constexpr char kPropertyChoices[] = "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation";

constexpr std::array<Control, 9> kControls{{
    {ParamCompletion, "Completion", 1, ParamTypeFixedSlider, 0, 0, 0, kOne, 0, kOne, 1,
     ValueDisplayPercent, nullptr, 0},
    {ParamBorderSoftness, "Border Softness", 2, ParamTypeFixedSlider, 0x1999, 0x1999, 0, kOne, 0,
     kOne, 1, ValueDisplayPercent, nullptr, 0},
    {ParamAutoSoftness, "", 3, ParamTypeCheckbox, 0, 0, 0, 0, 0, 0, 0, 0, "Auto Softness", 0},
    {ParamGradientGroup, "Gradient", 8, ParamTypeGroupStart, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {ParamLayer, "Layer", 5, ParamTypeLayer, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
    {ParamProperty, "Property", 6, ParamTypePopup, 5, 5, 0, 0, 0, 0, 0, 0, kPropertyChoices, 8},
    {ParamBlur, "Blur", 4, ParamTypeFixedSlider, 0, 0, 0, 100 * kOne, 0, 25 * kOne, 1, 0, nullptr,
     0},
    {ParamInverse, "", 7, ParamTypeCheckbox, 0, 0, 0, 0, 0, 0, 0, 0, "Inverse Gradient", 0},
    {ParamGroupEnd, "", 9, ParamTypeGroupEnd, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
}};

void Describe(const Control& control, ParamDef& def) {
    std::memset(&def, 0, sizeof def);
    def.id = control.id;
    def.type = control.type;
    std::strncpy(def.name, control.name, kParamNameSize);
    def.name[kParamNameSize - 1] = '\0';
    switch (control.type) {
    case ParamTypeFixedSlider: {
        FixedSliderDef& slider = def.u.fixedSlider;
        slider.value = control.value;
        slider.defaultValue = control.defaultValue;
        slider.validMin = control.validMin;
        slider.validMax = control.validMax;
        slider.sliderMin = control.sliderMin;
        slider.sliderMax = control.sliderMax;
        slider.precision = control.precision;
        slider.displayFlags = control.displayFlags;
        break;
    }
    case ParamTypeCheckbox:
        def.u.checkbox.value = control.value;
        def.u.checkbox.defaultValue = static_cast<std::uint8_t>(control.defaultValue);
        def.u.checkbox.label = control.text;
        break;
    case ParamTypePopup:
        def.u.popup.value = control.value;
        def.u.popup.defaultValue = static_cast<std::int16_t>(control.defaultValue);
        def.u.popup.choiceCount = control.choiceCount;
        def.u.popup.choices = control.text;
        break;
    case ParamTypeLayer:
        def.u.layer.defaultLayer = LayerDefaultMyself;
        break;
    default:  // group start and end carry nothing beyond name and identifier
        break;
    }
}

}  // namespace

ErrorCode SetupParams(InData* inData, OutData* outData) {
    for (const Control& control : kControls) {
        ParamDef def;
        Describe(control, def);
        if (const ErrorCode err = inData->interact->AddParam(inData->effectRef, -1, &def)) {
            return err;
        }
    }
    outData->numParams = ParamCount;
    return ErrNone;
}

}  // namespace mvs
