#pragma once
// Pixels and worlds (images) as the host lends them to the module.

#include <cstddef>
#include <cstdint>

// Channels in memory order A, R, G, B; alpha is straight (not premultiplied).
struct Pixel8 {
    std::uint8_t alpha, red, green, blue;
};

// 16-bit channels run 0..32768, not 0..65535.
struct Pixel16 {
    std::uint16_t alpha, red, green, blue;
};

inline constexpr std::int32_t kChannelMax8 = 255;
inline constexpr std::int32_t kChannelMax16 = 32768;

// EffectWorld::flags
enum : std::uint32_t {
    WorldFlagDeep = 1u << 0,  // 16 bits per channel (Pixel16), else Pixel8
};

// Pixel formats for NewWorld, four-character codes in memory order.
using PixelFormat = std::uint32_t;
enum : PixelFormat {
    PixelFormatArgb32 = 0x62677261,   // "argb": 8 bits per channel, 4 bytes a pixel
    PixelFormatArgb64 = 0x34366161,   // "aa64": 16 bits per channel, 8 bytes a pixel
    PixelFormatInvalid = 0x66646162,  // "badf"
};

struct Rect {
    std::int32_t left, top, right, bottom;
};

// Pixel (x, y) lies at data + y * rowBytes + x * pixel size. rowBytes is
// signed: a world whose rows run bottom-up has a negative stride and data
// pointing at its top row.
struct EffectWorld {
    std::uint32_t flags;
    std::uint32_t reserved0;
    void* data;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t reserved1;
    // Owned by the host; the module never touches it.
    void* hostPrivate;
};

static_assert(sizeof(Pixel8) == 4);
static_assert(sizeof(Pixel16) == 8);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(EffectWorld) == 40);
static_assert(offsetof(EffectWorld, data) == 8);
static_assert(offsetof(EffectWorld, rowBytes) == 16);
static_assert(offsetof(EffectWorld, width) == 20);
static_assert(offsetof(EffectWorld, height) == 24);
