#pragma once
// Channel values between image files and the host's worlds. Host channels
// run 0..255 (8-bit) or 0..32768 (16-bit); files store 0..255, 0..65535 or
// floats in 0..1. The integer rules are fixed so that other tools can
// compare pixels exactly against ours.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <OpenImageIO/imagebuf.h>

#include "hostsim/Host.h"

namespace mvs::cli {

// An 8-bit file value in a render of the given depth.
constexpr std::uint16_t HostFrom8(std::uint32_t v, bool deep) {
    return static_cast<std::uint16_t>(deep ? (v * 32768u + 127u) / 255u : v);
}

// A 16-bit file value (0..65535) in a render of the given depth.
constexpr std::uint16_t HostFrom16(std::uint32_t v, bool deep) {
    return static_cast<std::uint16_t>(deep ? (v * 32768u + 32767u) / 65535u
                                           : (v * 255u + 32767u) / 65535u);
}

// A float file value, clamped to 0..1 (NaN as 0), rounded to the render's range.
inline std::uint16_t HostFromFloat(float v, bool deep) {
    const double max = deep ? 32768.0 : 255.0;
    const double clamped = v > 0.0f ? std::min(static_cast<double>(v), 1.0) : 0.0;
    return static_cast<std::uint16_t>(std::lround(clamped * max));
}

// A 16-bit host value (0..32768) as a 16-bit file value (0..65535).
constexpr std::uint16_t FileFrom16(std::uint32_t h) {
    return static_cast<std::uint16_t>((h * 65535u + 16384u) / 32768u);
}

// The header of a four-channel R, G, B, A image with straight alpha.
OIIO::ImageSpec RgbaSpec(int width, int height, OIIO::TypeDesc type);

// An image of four channels R, G, B, A (straight alpha) stored as UINT8,
// UINT16 or FLOAT, as a host image of the given depth (channels A, R, G, B).
hostsim::Image ToHost(const OIIO::ImageBuf& rgba, bool deep);

// A host image as R, G, B, A in UINT8 (8-bit) or UINT16 (16-bit, 0..65535).
OIIO::ImageBuf FromHost(const hostsim::Image& image);

}  // namespace mvs::cli
