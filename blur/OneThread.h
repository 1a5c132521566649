#pragma once
// The vectorised blur on the calling thread, both passes or one alone, for
// tests and benchmarks; not linked into the module, which runs the blur
// through blur/Schedule.h.

#include "host/WorldView.h"

namespace mvs {

// Rows with horizontalRadius, then columns with verticalRadius. Returns true
// when either pass was skipped (radius not a positive number, no memory, a
// field of negative size); the field is then partly or wholly unblurred.
bool BlurField(double horizontalRadius, double verticalRadius,
               const WorldView<float>& field) noexcept;

// One pass; false on success, true when skipped (the field is left as is).
// The radius is first capped at 1000 (+infinity included); a radius that is
// then not a positive number (zero, negative, NaN) skips the pass. A field
// of negative width or height, or of positive size without pixel memory, is
// skipped before anything is allocated. A field of width or height 0 still
// takes and frees the pass's memory and reports success. Row strides may be
// padded or negative; columns step by the stride shifted right by two floats.
bool BlurRows(double radius, const WorldView<float>& field) noexcept;
bool BlurColumns(double radius, const WorldView<float>& field) noexcept;

}  // namespace mvs
