#pragma once
// The plug-in's parameters as editors see them. MLT and Kdenlive projects
// name a parameter by its index, so the order is part of the interface:
// rows are only ever added at the end. Numbers run 0..1, the only range
// GStreamer's frei0r element accepts.

#include <array>
#include <cstddef>

#include "effect/Controls.h"

namespace mvs::frei0r {

enum ParameterIndex : int {
    ParamCompletion = 0,
    ParamSoftness = 1,
    ParamSpeed = 2,
    ParamGradient = 3,
    ParamProperty = 4,
    ParamBlur = 5,
    ParamInvert = 6,
    ParameterCount = 7,
};

// frei0r's own type codes (F0R_PARAM_BOOL, _DOUBLE, _STRING).
enum class ParameterType : int { Bool = 0, Double = 1, String = 4 };

struct Parameter {
    ParameterIndex index;
    const char* name;
    ParameterType type;
    const char* explanation;
    double number = 0.0;         // default of a bool or double
    const char* text = nullptr;  // default of a string
};

// Blur's 0..1 is this many pixels.
inline constexpr double kBlurPixelsPerUnit = 100.0;

inline constexpr std::array<Parameter, ParameterCount> kParameters{{
    {ParamCompletion, "Completion", ParameterType::Double,
     "How far the wipe has gone, 0..1; animate it over the transition",
     ControlAt(mvs::ParamCompletion).defaultValue / 65536.0},
    {ParamSoftness, "Border Softness", ParameterType::Double, "Width of the soft border, 0..1",
     ControlAt(mvs::ParamBorderSoftness).defaultValue / 65536.0},
    {ParamSpeed, "Completion Speed", ParameterType::Double,
     "Completion's change per frame, which widens the border (0: off; 1/(N-1) for a linear "
     "transition of N frames)",
     0.0},
    {ParamGradient, "Gradient", ParameterType::String,
     "self, incoming, a built-in map (linear:angle:30, radial, clock:start:90,ccw, ...) or an "
     "image file",
     0.0, "self"},
    {ParamProperty, "Property", ParameterType::String,
     "red, green, blue, alpha, luminance, lightness, hue or saturation", 0.0, "luminance"},
    {ParamBlur, "Blur", ParameterType::Double, "Blur of the property field, pixels / 100",
     ControlAt(mvs::ParamBlur).defaultValue / 65536.0 / kBlurPixelsPerUnit},
    {ParamInvert, "Invert", ParameterType::Bool, "Wipe the highest values first",
     static_cast<double>(ControlAt(mvs::ParamInverse).defaultValue)},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kParameters.size(); ++i) {
            if (kParameters[i].index != static_cast<int>(i)) {
                return false;
            }
        }
        return true;
    }(),
    "rows are in index order: the order of the table is the published order");

}  // namespace mvs::frei0r
