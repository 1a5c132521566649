// Renders a fixed set of frames through the real module file and prints one
// checksum line per frame. Built for Linux and Windows; the two outputs must
// be identical, which shows that both builds compute the same pixels.
//
//   render_checksums MODULE   (defaults to the module of this build)

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "effect/Controls.h"
#include "effect/Properties.h"
#include "hostsim/Host.h"

namespace {

using hostsim::Host;
using hostsim::Image;

constexpr Fixed kOne = 0x10000;

Fixed FromDouble(double value) { return static_cast<Fixed>(value * kOne); }

// A cheap integer hash, so every channel (and every measure of it) varies
// irregularly over the picture.
std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// Smooth gradients with hashed noise on top: a real wipe edge plus enough
// variety that each property orders the pixels differently.
Image Picture(std::int32_t width, std::int32_t height, bool deep, std::uint32_t seed,
              std::int32_t padding = 0) {
    Image image(width, height, deep, padding);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t h = Mix(seed ^ static_cast<std::uint32_t>(y * 4099 + x));
            const auto channel = [&](int which, std::uint32_t ramp) {
                const std::uint32_t noise = (h >> (8 * which)) & 0x3Fu;
                return (ramp + noise) % 256u;
            };
            const std::uint32_t xs = static_cast<std::uint32_t>(x * 255 / (width - 1));
            const std::uint32_t ys = static_cast<std::uint32_t>(y * 255 / (height - 1));
            const std::uint32_t a = 160u + channel(0, 0) % 96u;
            const std::uint32_t r = channel(1, xs);
            const std::uint32_t g = channel(2, ys);
            const std::uint32_t b = channel(3, 255u - (xs + ys) / 2u);
            if (deep) {
                // Spread 0..255 onto 0..32768, with the low bits hashed too.
                const auto wide = [&](std::uint32_t v, int which) {
                    return static_cast<std::uint16_t>(
                        std::min<std::uint32_t>(32768u, v * 128u + ((h >> which) & 0x7Fu)));
                };
                image.At16(x, y) = Pixel16{wide(a, 1), wide(r, 5), wide(g, 9), wide(b, 13)};
            } else {
                image.At8(x, y) = Pixel8{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                                         static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
            }
        }
    }
    return image;
}

// FNV-1a over the size and every channel, little-endian.
std::uint64_t Checksum(const Image& image) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash ^= (value >> (8 * i)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    };
    add(static_cast<std::uint32_t>(image.Width()), 4);
    add(static_cast<std::uint32_t>(image.Height()), 4);
    for (std::uint16_t channel : image.Channels()) {
        add(channel, 2);
    }
    return hash;
}

struct Case {
    std::string name;
    bool deep;
    std::int32_t property;
    Fixed completion;
    Fixed softness;
    double blur;
    bool invert;
    bool autoSoftness = false;    // completion keyed 0 -> 100 % over frames 0..8
    bool separateGradient = false;  // the gradient is another layer
    bool reducedScale = false;      // half resolution, non-square pixels
    bool wide = false;              // rows longer than any block the blur works in
};

const std::vector<Case> kCases = {
    {"luminance8_default_softness", false, mvs::PropertyLuminance, FromDouble(0.4), 0x1999, 0, false},
    {"luminance16_default_softness", true, mvs::PropertyLuminance, FromDouble(0.4), 0x1999, 0, false},
    {"red8_hard", false, mvs::PropertyRed, FromDouble(0.5), 0, 0, false},
    {"green16_hard", true, mvs::PropertyGreen, FromDouble(0.5), 0, 0, false},
    {"blue8_soft_inverted", false, mvs::PropertyBlue, FromDouble(0.35), FromDouble(0.3), 0, true},
    {"alpha16_soft", true, mvs::PropertyAlpha, FromDouble(0.6), FromDouble(0.2), 0, false},
    {"lightness8_blur", false, mvs::PropertyLightness, FromDouble(0.45), FromDouble(0.1), 3.5, false},
    {"hue16_blur_inverted", true, mvs::PropertyHue, FromDouble(0.3), FromDouble(0.25), 7.25, true},
    {"saturation8_blur_wide", false, mvs::PropertySaturation, FromDouble(0.55), FromDouble(0.05), 20.0, false},
    {"luminance16_auto_softness", true, mvs::PropertyLuminance, 0, FromDouble(0.1), 0, false, true},
    {"hue8_gradient_layer", false, mvs::PropertyHue, FromDouble(0.5), FromDouble(0.15), 0, false, false, true},
    {"lightness16_blur_reduced_scale", true, mvs::PropertyLightness, FromDouble(0.5), FromDouble(0.2), 6.0,
     false, false, false, true},
    {"luminance8_blur_wide_frame", false, mvs::PropertyLuminance, FromDouble(0.5), FromDouble(0.1), 2.5, false,
     false, false, false, true},
    {"red16_blur_wide_frame_inverted", true, mvs::PropertyRed, FromDouble(0.4), FromDouble(0.3), 40.0, true,
     false, false, false, true},
};

std::uint64_t Render(const hostsim::Module& module, const Case& c) {
    const std::int32_t width = c.wide ? 613 : 53;
    const std::int32_t height = c.wide ? 9 : 31;
    Host host(module);
    if (host.Register() != ErrNone || host.SetupParams() != ErrNone) {
        throw hostsim::Error("registration or parameter setup failed");
    }
    host.SetThreads(3);
    host.SetValue(mvs::ParamCompletion, c.completion);
    host.SetValue(mvs::ParamBorderSoftness, c.softness);
    host.SetValue(mvs::ParamProperty, c.property);
    host.SetValue(mvs::ParamBlur, FromDouble(c.blur));
    host.SetValue(mvs::ParamInverse, c.invert ? 1 : 0);

    hostsim::CallSettings settings;
    if (c.autoSoftness) {
        host.SetValue(mvs::ParamAutoSoftness, 1);
        host.SetKeys(mvs::ParamCompletion, {{0, 24, 0}, {8, 24, kOne}});
        settings.time = 3;
    }
    if (c.reducedScale) {
        settings.downsampleX = Ratio{1, 2};
        settings.downsampleY = Ratio{1, 2};
        settings.pixelAspect = Ratio{2, 1};
    }
    Image input = Picture(width, height, c.deep, 1, c.deep ? 6 : 3);
    const Image gradient = Picture(width, height, c.deep, 2);
    if (c.separateGradient) {
        host.SetLayer(mvs::ParamLayer, hostsim::LayerChoice::Of(gradient));
    }
    Image output(width, height, c.deep);
    const ErrorCode err = host.Render(settings, input, output);
    if (err != ErrNone) {
        throw hostsim::Error("render failed with code " + std::to_string(err));
    }
    return Checksum(output);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const hostsim::Module module(argc > 1 ? argv[1] : MVS_MODULE_PATH);
        for (const Case& c : kCases) {
            std::cout << c.name << ' ' << std::hex << std::setw(16) << std::setfill('0') << Render(module, c)
                      << std::dec << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "render_checksums: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
