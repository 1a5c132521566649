#pragma once
// What each pixel depth is in the host's layout: its channel type, its
// maximum, its world flags and format, and the host's scalings between the
// depths. The one place these facts live, for the module, the host stand-in
// and the tests alike.

#include <cstdint>

#include "host/World.h"

template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
    using Channel = std::uint8_t;
    static constexpr std::int32_t kMax = kChannelMax8;
    static constexpr bool kDeep = false;
    static constexpr std::uint32_t kWorldFlags = 0;
    static constexpr PixelFormat kFormat = PixelFormatArgb32;
};

template <>
struct PixelTraits<Pixel16> {
    using Channel = std::uint16_t;
    static constexpr std::int32_t kMax = kChannelMax16;
    static constexpr bool kDeep = true;
    static constexpr std::uint32_t kWorldFlags = WorldFlagDeep;
    static constexpr PixelFormat kFormat = PixelFormatArgb64;
};

// The host's scalings between 8-bit (0..255) and 16-bit (0..32768) channels,
// both rounding to nearest.
constexpr std::uint16_t WidenChannel(std::uint32_t v8) noexcept {
    return static_cast<std::uint16_t>((v8 * 32768u + 127u) / 255u);
}
constexpr std::uint8_t NarrowChannel(std::uint32_t v16) noexcept {
    const std::uint32_t v = (v16 * 255u + 16384u) / 32768u;
    return static_cast<std::uint8_t>(v < 255u ? v : 255u);
}

static_assert(WidenChannel(255) == 32768 && WidenChannel(0) == 0);
static_assert(NarrowChannel(32768) == 255 && NarrowChannel(WidenChannel(128)) == 128);
