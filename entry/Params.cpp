/*
 * Turns each row of the control table into a parameter record and hands it to the host's AddParam
 * in table order. Describe fills one record from one row, and SetupParams gives it a fresh one
 * each time round.
 */
#include "entry/Params.h"

#include <cstring>

#include "effect/Controls.h"

namespace mvs {
namespace {

void Describe(const Control& control, ParamDef& def) {
    // Clears the whole record, since the caller's def starts uninitialised and each type below
    // fills only its own fields.
    std::memset(&def, 0, sizeof def);
    def.id = control.id;
    def.type = control.type;
    // strncpy zero-fills after a short name but leaves one of kParamNameSize characters or more
    // unterminated, so the next line cuts it to kParamNameSize - 1.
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
            // Narrowed to a byte, so a table default must lie in 0 to 255.
            def.u.checkbox.defaultValue = static_cast<std::uint8_t>(control.defaultValue);
            def.u.checkbox.label = control.label;
            break;
        case ParamTypePopup:
            def.u.popup.value = control.value;
            def.u.popup.defaultValue = static_cast<std::int16_t>(control.defaultValue);
            def.u.popup.choiceCount = control.choiceCount;
            def.u.popup.choices = control.choices;
            break;
        case ParamTypeLayer:
            def.u.layer.defaultLayer = control.defaultLayer;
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
