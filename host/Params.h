#pragma once
// Parameter records. The module fills one per control at parameter setup
// (AddParam) and the host fills them with values for every later command
// (the params array of MainEntry, CheckoutParam).

#include <cstddef>
#include <cstdint>

#include "host/World.h"

// 16.16 fixed point: 0x10000 is 1.0.
using Fixed = std::int32_t;

using ParamType = std::int32_t;
enum : ParamType {
    ParamTypeLayer = 0,
    ParamTypeFixedSlider = 2,
    ParamTypeCheckbox = 4,
    ParamTypePopup = 7,
    ParamTypeGroupStart = 13,
    ParamTypeGroupEnd = 14,
};

// LayerDef::defaultLayer
enum : std::int32_t {
    LayerDefaultNone = 0,
    LayerDefaultMyself = -1,  // the layer the effect is applied to
};

// FixedSliderDef::displayFlags
enum : std::int16_t {
    ValueDisplayPercent = 1,
};

inline constexpr std::size_t kParamNameSize = 32;

struct FixedSliderDef {
    Fixed value;
    char valueText[32];
    char descriptionText[32];
    Fixed validMin, validMax;
    Fixed sliderMin, sliderMax;
    Fixed defaultValue;
    std::int16_t precision;
    std::int16_t displayFlags;
};

struct CheckboxDef {
    std::int32_t value;
    std::uint8_t defaultValue;
    std::uint8_t reserved[3];
    // NUL-terminated; the host copies it at AddParam.
    const char* label;
};

struct PopupDef {
    std::int32_t value;  // 1-based choice
    std::int16_t choiceCount;
    std::int16_t defaultValue;
    // Choices separated by '|', NUL-terminated; the host copies it at AddParam.
    const char* choices;
};

struct LayerDef {
    // For a checked-out layer: its pixels, or data == nullptr when the user
    // chose no layer.
    EffectWorld world;
    std::int32_t defaultLayer;
    std::int32_t reserved;
};

struct ParamDef {
    std::int32_t id;  // stored in saved projects: never changes for a control
    ParamType type;
    char name[kParamNameSize];
    std::int32_t paramFlags;
    std::int32_t uiFlags;
    union {
        FixedSliderDef fixedSlider;
        CheckboxDef checkbox;
        PopupDef popup;
        LayerDef layer;
    } u;
};

static_assert(sizeof(FixedSliderDef) == 92);
static_assert(sizeof(CheckboxDef) == 16);
static_assert(sizeof(PopupDef) == 16);
static_assert(sizeof(LayerDef) == 48);
static_assert(offsetof(ParamDef, name) == 8);
static_assert(offsetof(ParamDef, u) == 48);
static_assert(sizeof(ParamDef) == 144);
