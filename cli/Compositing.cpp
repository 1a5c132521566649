#include "cli/Compositing.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include <OpenImageIO/imagebufalgo.h>

#include "cli/Dispatch.h"
#include "cli/HostImages.h"
#include "cli/LibraryMessages.h"
#include "cli/OverRule.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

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

// Rows [top, end) of an image in local memory, as an image over the same
// pixels.
OIIO::ImageBuf RowsOf(const OIIO::ImageBuf& whole, std::int32_t top, std::int32_t end) {
    OIIO::ImageSpec header = whole.spec();
    header.height = header.full_height = end - top;
    header.y = header.full_y = 0;
    return OIIO::ImageBuf(header, const_cast<void*>(whole.pixeladdr(whole.xbegin(), top)),
                          whole.pixel_stride(), whole.scanline_stride());
}

}  // namespace

std::optional<OIIO::ImageBuf> OverInIntegers(const OIIO::ImageBuf& foreground,
                                             const OIIO::ImageBuf& background) {
    const OIIO::ImageSpec& f = foreground.spec();
    const OIIO::ImageSpec& b = background.spec();
    if (!IsStoredInteger(f.format) || !IsStoredInteger(b.format) || f.nchannels != 4 ||
        b.nchannels != 4 || f.width != b.width || f.height != b.height) {
        return std::nullopt;
    }
    const std::size_t pixels =
        static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    OIIO::ImageBuf result =
        Allocated(RgbaSpec(f.width, f.height, f.format), OIIO::InitializePixels::No);
    DispatchChannel(f.format, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_integral_v<T>) {
            // The background as is when it has the type already (OpenImageIO's
            // get_pixels walks pixel by pixel even then), a row at a time when
            // its rows lie further apart than the foreground's.
            const std::size_t row = static_cast<std::size_t>(f.width) * 4;
            std::vector<T> converted;
            const T* under = static_cast<const T*>(background.localpixels());
            std::size_t underRow = row;
            if (b.format != f.format || under == nullptr) {
                converted.resize(pixels * 4);
                background.get_pixels(OIIO::ROI::All(), f.format, converted.data());
                under = converted.data();
            } else {
                underRow = static_cast<std::size_t>(background.scanline_stride()) / sizeof(T);
            }
            const T* fore = static_cast<const T*>(foreground.localpixels());
            T* out = static_cast<T*>(result.localpixels());
            if (underRow == row) {
                OverPixels(fore, under, out, pixels);
                return;
            }
            for (std::size_t y = 0; y < static_cast<std::size_t>(f.height); ++y) {
                OverPixels(fore + y * row, under + y * underRow, out + y * row,
                           static_cast<std::size_t>(f.width));
            }
        }
    });
    return result;
}

OIIO::ImageBuf Premultiplied(const OIIO::ImageBuf& rgba, int threads) {
    OIIO::ImageSpec header = rgba.spec();
    header.set_format(OIIO::TypeDesc::FLOAT);
    header.alpha_channel = 3;
    OIIO::ImageBuf asFloat = Allocated(header, OIIO::InitializePixels::No);
    CheckResult(asFloat.copy_pixels(rgba), asFloat, "converting to float");
    CheckResult(OIIO::ImageBufAlgo::premult(asFloat, asFloat, {}, threads), asFloat,
                "premultiplying alpha");
    return asFloat;
}

OIIO::ImageBuf Over(const OIIO::ImageBuf& foreground, const OIIO::ImageBuf& background,
                    int threads) {
    OIIO::ImageBuf result;
    const bool ok = OIIO::ImageBufAlgo::over(result, Premultiplied(foreground, threads),
                                             Premultiplied(background, threads), {}, threads);
    CheckResult(ok, result, "compositing over the background");
    result.specmod().alpha_channel = 3;
    CheckResult(OIIO::ImageBufAlgo::unpremult(result, result, {}, threads), result,
                "unpremultiplying alpha");
    return result;
}

OIIO::ImageBuf OverColour(const OIIO::ImageBuf& rgba, Colour under, bool keepAlphaChannel) {
    const OIIO::ImageSpec& stored = rgba.spec();
    const std::size_t pixels =
        static_cast<std::size_t>(stored.width) * static_cast<std::size_t>(stored.height);
    const int channels = keepAlphaChannel ? 4 : 3;
    OIIO::ImageSpec header(stored.width, stored.height, channels, stored.format);
    header.channelnames = {"R", "G", "B"};
    if (keepAlphaChannel) {
        header.channelnames.emplace_back("A");
        header.alpha_channel = 3;
    }
    OIIO::ImageBuf flat = Allocated(header, OIIO::InitializePixels::No);
    DispatchChannel(stored.format, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_integral_v<T>) {
            OverColourPixels(static_cast<const T*>(rgba.localpixels()),
                             static_cast<T*>(flat.localpixels()), pixels, channels, under);
        }
    });
    return flat;
}

FrameStrips Composited(const hostsim::Image& rendered, const OIIO::ImageBuf* background,
                       const std::optional<Flatten>& flatten) {
    FrameStrips strips;
    strips.header = RgbaSpec(rendered.Width(), rendered.Height(), TypeOfDepth(rendered.Deep()));
    if (background) {
        strips.rows = [&rendered, background](int top, int end) {
            const OIIO::ImageBuf rows = FromHostByRows(rendered, top, end);
            const OIIO::ImageBuf under = RowsOf(*background, top, end);
            // The integer over is the float one rounded once, and many times faster.
            std::optional<OIIO::ImageBuf> over = OverInIntegers(rows, under);
            return over ? std::move(*over) : Over(rows, under);
        };
    } else if (flatten) {
        if (!flatten->keepAlphaChannel) {
            DropAlpha(strips.header);
        }
        strips.rows = [&rendered, flat = *flatten](int top, int end) {
            return OverColour(FromHostByRows(rendered, top, end), flat.under,
                              flat.keepAlphaChannel);
        };
    } else {
        strips.rows = [&rendered](int top, int end) { return FromHostByRows(rendered, top, end); };
    }
    return strips;
}

FrameStrips Passed(const OIIO::ImageBuf& picture, OIIO::TypeDesc type) {
    FrameStrips strips;
    strips.header = RgbaSpec(picture.spec().width, picture.spec().height, type);
    strips.rows = [&picture, type](int top, int end) {
        OIIO::ImageBuf rows =
            Allocated(RgbaSpec(picture.spec().width, end - top, type), OIIO::InitializePixels::No);
        CheckResult(rows.copy_pixels(RowsOf(picture, top, end)), rows, "copying a frame");
        return rows;
    };
    return strips;
}

}  // namespace mvs::cli
