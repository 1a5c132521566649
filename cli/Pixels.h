#pragma once
// Channel values between image files and the host's worlds. Host channels
// run 0..255 (8-bit) or 0..32768 (16-bit); files store 0..255, 0..65535 or
// floats in 0..1. The integer rules are fixed so that other tools can
// compare pixels exactly against ours.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "cli/Picture.h"

#include "host/PixelTraits.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// An 8-bit file value in a render of the given depth: the host's own
// widening in 16 bits.
constexpr std::uint16_t HostFrom8(std::uint32_t v, bool deep) {
    return deep ? WidenChannel(v) : static_cast<std::uint16_t>(v);
}

// A 16-bit file value (0..65535) in a render of the given depth.
constexpr std::uint16_t HostFrom16(std::uint32_t v, bool deep) {
    return static_cast<std::uint16_t>(deep ? (v * 32768u + 32767u) / 65535u
                                           : (v * 255u + 32767u) / 65535u);
}

// A float file value, clamped to 0..1 (NaN as 0), rounded half away from
// zero to the render's range. Adding a half and truncating is that rounding
// here: the product of a float and 255 or 32768 is exact in double and so is
// its sum with 0.5 wherever the sum could reach the next integer.
inline std::uint16_t HostFromFloat(float v, bool deep) {
    const double max = deep ? 32768.0 : 255.0;
    const double clamped = v > 0.0f ? std::min(static_cast<double>(v), 1.0) : 0.0;
    return static_cast<std::uint16_t>(clamped * max + 0.5);
}

// A 16-bit host value (0..32768) as a 16-bit file value (0..65535).
constexpr std::uint16_t FileFrom16(std::uint32_t h) {
    return static_cast<std::uint16_t>((h * 65535u + 16384u) / 32768u);
}

// The header of a four-channel R, G, B, A image with straight alpha.
constexpr PictureShape RgbaSpec(int width, int height, ChannelType type) {
    return {width, height, 4, type};
}

// Memory for a picture that the system refused, and the picture's size.
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(const PictureShape& header);
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// A picture of `header` with its pixels in memory (cleared or not), or
// OutOfMemory, which says how large a picture the system refused.
Picture Allocated(const PictureShape& header, bool clear = true);

// The same header with the alpha channel dropped: R, G, B.
inline void DropAlpha(PictureShape& header) {
    header.channels = 3;
}

// Where the host's channels are found among a file pixel's `count`
// channels. Grey files name one channel for red, green and blue; alpha is
// -1 when the file has none (the host gets its maximum).
struct ChannelOrder {
    int count = 4;
    int red = 0, green = 1, blue = 2, alpha = 3;
};

// 4 for pixels stored R, G, B, A in that order, 3 for R, G, B with no
// alpha, 0 for any other order: the orders the conversions copy in loops
// of fixed places.
inline int InOrderCount(const ChannelOrder& order) {
    if (order.red != 0 || order.green != 1 || order.blue != 2) {
        return 0;
    }
    if (order.count == 4 && order.alpha == 3) {
        return 4;
    }
    return order.count == 3 && order.alpha < 0 ? 3 : 0;
}

// Converts `width` file pixels of `type` into host pixels of the given depth.
void RowToHost(const void* file, ChannelType type, const ChannelOrder& order, int width, bool deep,
               void* host);

// `width` host pixels as R, G, B (and A when channels is 4) file values:
// UInt8 from an 8-bit image, UInt16 (0..65535) from a 16-bit one.
void RowFromHost(const void* host, bool deep, int width, int channels, void* file);

// The first byte of row y of a host image.
inline const std::byte* HostRow(const hostsim::Image& image, std::int32_t y) {
    const EffectWorld& world = image.World();
    return static_cast<const std::byte*>(world.data) +
           static_cast<std::ptrdiff_t>(y) * world.rowBytes;
}
inline std::byte* HostRow(hostsim::Image& image, std::int32_t y) {
    EffectWorld& world = image.World();
    return static_cast<std::byte*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowBytes;
}

// A picture of four channels R, G, B, A (straight alpha) of any type, as a
// host image of the given depth (channels A, R, G, B).
hostsim::Image ToHost(const Picture& rgba, bool deep);

// A host image as R, G, B, A in UInt8 (8-bit) or UInt16 (16-bit, 0..65535).
Picture FromHost(const hostsim::Image& image);

}  // namespace mvs::cli
