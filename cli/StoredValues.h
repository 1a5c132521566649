#pragma once
// Channel values as the writers store them: the conversions of the general
// image library, reproduced so that a file written here holds exactly the
// pixels of the file it would write. Integers widen by replication (0xAB
// to 0xABAB) and narrow with rounding; floats are clamped to 0..1 (NaN as
// 0), scaled and rounded half away from zero; half floats take the value scaled to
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

template <class To, class From>
To StoredValue(From v) {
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
        // The product in float, rounded half away from zero: adding a half
        // and truncating instead rounds the float just under an edge up.
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return static_cast<To>(
            std::round(clamped * static_cast<float>(std::numeric_limits<To>::max())));
    } else if constexpr (sizeof(To) > sizeof(From)) {
        return static_cast<To>(v * 257u);
    } else {
        return static_cast<To>((std::uint32_t{v} * 255u + 32767u) / 65535u);
    }
}

// Pixels of `channels` values of `from` as pixels of the first `kept`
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

}  // namespace mvs::cli
