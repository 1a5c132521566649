#pragma once
// Separable smooth blur of a property field: one float per pixel, stored in
// a 4-byte-per-pixel world. Edge samples repeat the edge value. The order of
// every addition is fixed: results are compared bit for bit.

#include <cstdint>

#include "host/World.h"

namespace mvs {

// Rows with horizontalRadius, then columns with verticalRadius. Returns true
// when either pass was skipped (radius not a positive number, no memory, a
// field of negative size); the field is then partly or wholly unblurred.
bool BlurField(double horizontalRadius, double verticalRadius, EffectWorld& field) noexcept;

// One pass; false on success, true when skipped (the field is left as is).
// The radius is first capped at 1000 (+infinity included); a radius that is
// then not a positive number (zero, negative, NaN) skips the pass. A field
// of negative width or height, or of positive size without pixel memory, is
// skipped before anything is allocated. A field of width or height 0 still
// takes and frees the pass's buffers and reports success. Row strides may be
// padded or negative.
bool BlurRows(double radius, EffectWorld& field) noexcept;
bool BlurColumns(double radius, EffectWorld& field) noexcept;

// Number of one-sided taps a pass with this radius uses, and the size n + 1
// of its kernel and suffix arrays is taps + 2. Radius already capped and
// positive.
std::int32_t BlurTaps(double radius) noexcept;

// Fills w[0..n] (the one-sided kernel) and s[1..n] (suffix sums of w) for a
// radius; both arrays hold n + 1 floats, zero on entry.
void BuildBlurKernel(float* w, float* s, float radius) noexcept;

// Blurred value of element i of a line of count floats, edge values repeated.
float ConvolveClamped(std::int32_t i, std::int32_t count, const float* line, const float* w,
                      const float* s, std::int32_t taps) noexcept;

}  // namespace mvs
