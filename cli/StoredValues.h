#pragma once
// Rows converted to the type a file stores, with the general image
// library's rounding, so a file written here reads back with the values
// that library would have written: integers widen by replication (0xAB to
// 0xABAB) and narrow to the nearest; floats are scaled, rounded half away
// from zero and clamped (NaN to 0); half floats take the value scaled to
// 0..1 in float, rounded once to half.

#include <Imath/half.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "cli/Dispatch.h"
#include "cli/Picture.h"

namespace mvs::cli {

// One value of From as To, an integer type or half.
template <class To, class From>
To StoredValue(From v) {
    static_assert(std::is_integral_v<To> || std::is_same_v<To, Imath::half> ||
                  std::is_same_v<To, From>);
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_same_v<To, Imath::half>) {
        if constexpr (std::is_floating_point_v<From>) {
            return Imath::half(v);
        } else {
            return Imath::half(static_cast<float>(v) /
                               static_cast<float>(std::numeric_limits<From>::max()));
        }
    } else if constexpr (std::is_floating_point_v<From>) {
        // The product in float, then rounded exactly, as the general
        // library's vector loop does. Its scalar loop (the last few values
        // of a batch) adds a half and truncates, which differs only where
        // the product is 0.49999997, the one float below a half whose sum
        // with a half rounds up; for that value the library itself gives
        // 0 or 1 by position.
        const float max = static_cast<float>(std::numeric_limits<To>::max());
        float scaled = std::round(v * max);
        // Written so that NaN fails the first test and becomes 0.
        scaled = scaled >= 0.0F ? (scaled <= max ? scaled : max) : 0.0F;
        return static_cast<To>(scaled);
    } else if constexpr (sizeof(To) > sizeof(From)) {
        return static_cast<To>(v * 257U);
    } else {
        return static_cast<To>((std::uint32_t{v} * 255U + 32767U) / 65535U);
    }
}

// Pixels of `channels` values of `from` as pixels of their first `kept`
// channels, of To: the colour of R, G, B, A rows for a format without alpha.
template <class To>
void StorePixels(const std::byte* in, ChannelType from, int width, int channels, int kept,
                 To* out) {
    DispatchChannel(from, [&]<class From>(std::type_identity<From>) {
        const From* values = reinterpret_cast<const From*>(in);
        for (int x = 0; x < width; ++x, values += channels, out += kept) {
            for (int c = 0; c < kept; ++c) {
                out[c] = StoredValue<To>(values[c]);
            }
        }
    });
}

// `values` channel values of type `from` at `in` as `to` at `out`.
void ConvertValues(const std::byte* in, ChannelType from, std::byte* out, ChannelType to,
                   std::size_t values);

// Rows [y, end) of a strip of `shape` (packed, from row y), each converted
// to `stored` in `line` (a row's worth) and handed to put(); false as soon
// as put() is.
template <class Put>
bool EachStoredRow(const PictureShape& shape, int y, int end, const std::byte* rows,
                   ChannelType stored, std::byte* line, Put put) {
    const std::size_t values =
        static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels);
    for (int row = y; row < end; ++row) {
        ConvertValues(rows + shape.RowBytes() * static_cast<std::size_t>(row - y), shape.type, line,
                      stored, values);
        if (!put()) {
            return false;
        }
    }
    return true;
}

}  // namespace mvs::cli
