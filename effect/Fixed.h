#pragma once
// The host's 16.16 fixed point, the form of every slider value: how the
// render reads it as a number, and how a front end's percentages and pixels
// become it. The render's reading is part of the pixels' contract.

#include <cmath>

#include "host/Params.h"

namespace mvs {

inline constexpr Fixed kFixedOne = 0x10000;

// Exact: every 16.16 value is a double.
constexpr double FixedToNumber(Fixed value) noexcept {
    return static_cast<double>(value) * (1.0 / 65536.0);
}

// A slider value in percent (Completion, Border Softness): value × 100 / 65536.
constexpr double FixedToPercent(Fixed value) noexcept {
    return value * 100.0 / 65536.0;
}

// round(percent × 65536 / 100) and round(pixels × 65536), half away from
// zero. The caller has checked the value is finite and fits.
inline Fixed FixedFromPercent(double percent) {
    // 65536 first: a power of two, so only the division rounds.
    return static_cast<Fixed>(std::round(percent * 65536.0 / 100.0));
}

inline Fixed FixedFromPixels(double pixels) {
    return static_cast<Fixed>(std::round(pixels * 65536.0));
}

}  // namespace mvs
