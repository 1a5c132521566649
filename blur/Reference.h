#pragma once
// The blur in its plain form: every element of every line is its own
// ConvolveClamped over a copy of the line, lines one after another, three
// zeroed blocks per pass. The passes in blur/Blur.h are held to it bit for
// bit; it is not linked into the module.

#include "host/WorldView.h"

namespace mvs {

// The same contract as BlurField, BlurRows and BlurColumns.
bool ReferenceBlurField(double horizontalRadius, double verticalRadius,
                        const WorldView<float>& field) noexcept;
bool ReferenceBlurRows(double radius, const WorldView<float>& field) noexcept;
bool ReferenceBlurColumns(double radius, const WorldView<float>& field) noexcept;

}  // namespace mvs
