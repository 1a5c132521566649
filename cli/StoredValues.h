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

// Rows [y, end) of a strip of `spec` (packed, from row y), each converted
// to `stored` in `line` (a row's worth) and handed to put(); false as soon
// as put() is.
template <class Put>
bool EachStoredRow(const PictureSpec& spec, int y, int end, const std::byte* rows,
                   ChannelType stored, std::byte* line, Put put) {
    const std::size_t values =
        static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.channels);
    for (int row = y; row < end; ++row) {
        ConvertValues(rows + spec.RowBytes() * static_cast<std::size_t>(row - y), spec.type, line,
                      stored, values);
        if (!put()) {
            return false;
        }
    }
    return true;
}

}  // namespace mvs::cli
