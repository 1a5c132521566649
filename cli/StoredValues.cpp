#include "cli/StoredValues.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mvs::cli {
namespace {

// The product in float, then rounded exactly, as the general library's
// vector loop does. Its scalar loop (the last few values of a batch) adds
// a half and truncates, which differs only where the product is
// 0.49999997, the one float below a half whose sum with a half rounds up;
// for that value the library itself gives 0 or 1 by position.
template <class D>
D FromFloat(float v, float max) {
    float scaled = std::round(v * max);
    // Written so that NaN fails the first test and becomes 0.
    scaled = scaled >= 0.0F ? (scaled <= max ? scaled : max) : 0.0F;
    return static_cast<D>(scaled);
}

template <class S, class D, class Convert>
void Each(const std::byte* in, std::byte* out, std::size_t values, Convert convert) {
    for (std::size_t i = 0; i < values; ++i) {
        S s;
        std::memcpy(&s, in + i * sizeof(S), sizeof(S));
        const D d = convert(s);
        std::memcpy(out + i * sizeof(D), &d, sizeof(D));
    }
}

}  // namespace

void ConvertValues(const std::byte* in, ChannelType from, std::byte* out, ChannelType to,
                   std::size_t values) {
    using U8 = std::uint8_t;
    using U16 = std::uint16_t;
    if (from == to) {
        std::memcpy(out, in, values * BytesOf(from));
    } else if (to == ChannelType::UInt8 && from == ChannelType::UInt16) {
        Each<U16, U8>(in, out, values,
                      [](U16 v) { return static_cast<U8>((v * 255U + 32767U) / 65535U); });
    } else if (to == ChannelType::UInt16 && from == ChannelType::UInt8) {
        Each<U8, U16>(in, out, values, [](U8 v) { return static_cast<U16>(v * 257U); });
    } else if (to == ChannelType::UInt8) {
        Each<float, U8>(in, out, values, [](float v) { return FromFloat<U8>(v, 255.0F); });
    } else if (to == ChannelType::UInt16) {
        Each<float, U16>(in, out, values, [](float v) { return FromFloat<U16>(v, 65535.0F); });
    }
}

}  // namespace mvs::cli
