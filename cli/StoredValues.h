#pragma once
// Rows converted to the type a file stores, with the general image
// library's rounding, so a file written here reads back with the values
// that library would have written: floats scaled, rounded half away from
// zero and clamped (NaN to 0); 16 to 8 bits to the nearest.

#include <cstddef>

#include "cli/Picture.h"

namespace mvs::cli {

// `values` channel values of type `from` at `in` as `to` at `out`.
void ConvertValues(const std::byte* in, ChannelType from, std::byte* out, ChannelType to,
                   std::size_t values);

}  // namespace mvs::cli
