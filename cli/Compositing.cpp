/*
 * Puts rendered pixels over a background or a colour and hands them on as strips. Composited
 * chooses the rule once and stores it in a function that makes rows top to end on request, so no
 * whole composited frame is held here. Over a background each strip tries OverInIntegers and falls
 * back to Over, which works in premultiplied floats. The strips refer to the rendered image and do
 * not copy it, so it has to outlive them.
 */
#include "cli/Compositing.h"

#include <type_traits>

#include "cli/Dispatch.h"
#include "cli/HostImages.h"
#include "cli/OverRule.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

// Input always advances by four channels, output by outChannels. A colour channel is widened by
// 257 for 16 bits, since 255 × 257 = 65535. Half of max rounds to nearest: 201 at alpha 128 over
// black is (25728 + 127) / 255 = 101, where plain division gives 100. At 16 bits the largest sum
// is 65535 × 65535 + 32767, which still fits in 32 bits.
template <class T>
void OverColourPixels(const T* in, T* out, std::size_t pixels, int outChannels, Colour under) {
    constexpr std::uint32_t max = sizeof(T) == 1 ? 255u : 65535u, scale = sizeof(T) == 1 ? 1 : 257;
    const std::uint32_t colour[3] = {under.r * scale, under.g * scale, under.b * scale};
    const auto step = static_cast<std::size_t>(outChannels);
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += step) {
        const std::uint32_t a = in[3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[c] = static_cast<T>((in[c] * a + colour[c] * (max - a) + max / 2) / max);
        }
        if (step == 4) {
            out[3] = static_cast<T>(max);
        }
    }
}

}  // namespace

// An empty result means "not for this path", not an error: either type is not an integer, either
// picture lacks four channels, or the sizes differ.
std::optional<Picture> OverInIntegers(const Picture& foreground, const Picture& background) {
    const PictureShape& f = foreground.Shape();
    const PictureShape& b = background.Shape();
    if (!IsStoredInteger(f.type) || !IsStoredInteger(b.type) || f.channels != 4 ||
        b.channels != 4 || f.width != b.width || f.height != b.height) {
        return std::nullopt;
    }
    Picture result = Allocated(RgbaSpec(f.width, f.height, f.type), false);
    // The background as is when it has the type already, converted first
    // when it has not.
    Picture converted;
    // Points at the caller's picture or at converted, which is declared outside the branch so that
    // it lives through the loops below.
    const Picture* under = &background;
    if (b.type != f.type) {
        converted = Converted(background, f.type);
        under = &converted;
    }
    DispatchChannel(f.type, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_integral_v<T>) {
            const auto width = static_cast<std::size_t>(f.width);
            // Without gaps between rows the frame is one run of width × height pixels; otherwise
            // each row is addressed on its own.
            if (foreground.Packed() && under->Packed()) {
                OverPixels(foreground.At<T>(0, 0), under->At<T>(0, 0), result.At<T>(0, 0),
                           width * static_cast<std::size_t>(f.height));
                return;
            }
            for (int y = 0; y < f.height; ++y) {
                OverPixels(foreground.At<T>(0, y), under->At<T>(0, y), result.At<T>(0, y), width);
            }
        }
    });
    return result;
}

// Works on a converted picture, so the argument keeps its type and straight alpha.
Picture Premultiplied(const Picture& rgba) {
    Picture asFloat = Converted(rgba, ChannelType::Float);
    Premultiply(asFloat);
    return asFloat;
}

// Colour is weighted by alpha before the blend, so the hidden colour of a transparent pixel does
// not leak into the result, and divided out again afterwards.
Picture Over(const Picture& foreground, const Picture& background) {
    Picture result = OverPremultiplied(Premultiplied(foreground), Premultiplied(background));
    Unpremultiply(result);
    return result;
}

Picture OverColour(const Picture& rgba, Colour under, bool keepAlphaChannel) {
    const int channels = keepAlphaChannel ? 4 : 3;
    Picture flat = Allocated({rgba.Width(), rgba.Height(), channels, rgba.Type()}, false);
    DispatchChannel(rgba.Type(), [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_integral_v<T>) {
            for (int y = 0; y < rgba.Height(); ++y) {
                OverColourPixels(rgba.At<T>(0, y), flat.At<T>(0, y),
                                 static_cast<std::size_t>(rgba.Width()), channels, under);
            }
        }
    });
    return flat;
}

FrameStrips Composited(const hostsim::Image& rendered, const Picture* background,
                       const std::optional<Flatten>& flatten) {
    PictureRows rows;
    // No background leaves rows empty, which the overload below takes as "none".
    if (background) {
        rows = [background](int top, int end) { return RowsOf(*background, top, end); };
    }
    return Composited(rendered, std::move(rows), flatten);
}

FrameStrips Composited(const hostsim::Image& rendered, PictureRows background,
                       const std::optional<Flatten>& flatten) {
    FrameStrips strips;
    strips.header = RgbaSpec(rendered.Width(), rendered.Height(), TypeOfDepth(rendered.Deep()));
    if (background) {
        // The row function is moved into the closure because the parameter is gone when the strips
        // are read; rendered is held by reference only.
        strips.rows = [&rendered, background = std::move(background)](int top, int end) {
            const Picture rows = FromHostByRows(rendered, top, end);
            const Picture under = background(top, end);
            // The integer over is the float one rounded once, and many times faster.
            std::optional<Picture> over = OverInIntegers(rows, under);
            return over ? std::move(*over) : Over(rows, under);
        };
    } else if (flatten) {
        // The header must announce the three channels that OverColour returns when no alpha
        // channel is kept.
        if (!flatten->keepAlphaChannel) {
            DropAlpha(strips.header);
        }
        // The flatten settings are copied, so unlike the image they need not outlive this call.
        strips.rows = [&rendered, flat = *flatten](int top, int end) {
            return OverColour(FromHostByRows(rendered, top, end), flat.under,
                              flat.keepAlphaChannel);
        };
    } else {
        strips.rows = [&rendered](int top, int end) { return FromHostByRows(rendered, top, end); };
    }
    return strips;
}

// Only the requested rows are converted, so a strip costs memory for its own rows and not for the
// whole picture.
FrameStrips Passed(const Picture& picture, ChannelType type) {
    FrameStrips strips;
    strips.header = RgbaSpec(picture.Width(), picture.Height(), type);
    strips.rows = [&picture, type](int top, int end) {
        return Converted(RowsOf(picture, top, end), type);
    };
    return strips;
}

}  // namespace mvs::cli
