/*
 * Converts, reshapes, turns, pastes and composites pictures in memory. Channel types are known
 * only at run time, so the conversions go through a dispatch that picks the typed code once per
 * picture and keeps it out of the pixel loops. Changes of type or of channel count meet in
 * Reshaped, which shares ConvertPixels with Paste. The premultiplied functions at the end do no
 * dispatch and read four floats a pixel, so their pictures must be float RGBA already; a composite
 * runs Premultiply, OverPremultiplied, then Unpremultiply.
 */
#include "cli/PictureMath.h"

#include <cstring>

#include "cli/Dispatch.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

// Calls f(from's T, to's U) for the two pictures' channel types.
template <class F>
void DispatchPair(ChannelType from, ChannelType to, F&& f) {
    // One dispatch inside the other, so f is compiled for each pairing of source and destination
    // type.
    DispatchChannel(from, [&]<class S>(std::type_identity<S>) {
        DispatchChannel(to, [&]<class D>(std::type_identity<D>) {
            f(std::type_identity<S>{}, std::type_identity<D>{});
        });
    });
}

// `pixels` of `channels` values from S to D, the first `copied` channels
// of each taken, the rest of out's `outChannels` set to `rest`.
template <class S, class D>
void ConvertPixels(const S* in, int inChannels, D* out, int outChannels, int width, D rest) {
    // From 4 channels to 3, copied is 3 and the second loop does nothing; from 3 to 4, it is 3
    // again and the second loop sets the fourth to rest.
    const int copied = std::min(inChannels, outChannels);
    for (int x = 0; x < width; ++x, in += inChannels, out += outChannels) {
        for (int c = 0; c < copied; ++c) {
            out[c] = ConvertChannel<D>(in[c]);
        }
        for (int c = copied; c < outChannels; ++c) {
            out[c] = rest;
        }
    }
}

// `to`'s channels from `from`'s, row by row; channels beyond from's are
// opaque (1.0 converted).
Picture Reshaped(const Picture& from, PictureShape shape) {
    // Left uncleared because each channel is written below. shape must keep from's width and
    // height, since it drives the reads as well as the writes.
    Picture to = Allocated(shape, false);
    DispatchPair(from.Type(), shape.type,
                 [&]<class S, class D>(std::type_identity<S>, std::type_identity<D>) {
                     const D opaque = ConvertChannel<D>(1.0f);
                     for (int y = 0; y < shape.height; ++y) {
                         ConvertPixels(from.At<S>(0, y), from.Channels(), to.At<D>(0, y),
                                       shape.channels, shape.width, opaque);
                     }
                 });
    return to;
}

}  // namespace

Picture Converted(const Picture& picture, ChannelType type) {
    PictureShape shape = picture.Shape();
    shape.type = type;
    return Reshaped(picture, shape);
}

Picture RowsOf(const Picture& whole, int top, int end) {
    PictureShape shape = whole.Shape();
    shape.height = end - top;
    // A view, not a copy: it holds no storage, so whole must outlive it, and writing through it
    // changes whole. The stride is whole's, as its rows may be padded. end is excluded: top 10 and
    // end 30 give 20 rows.
    return Picture(shape, nullptr, const_cast<std::byte*>(whole.Row(top)), whole.Stride());
}

Picture WithoutAlpha(const Picture& rgba) {
    PictureShape shape = rgba.Shape();
    // The colours are kept as they stand, not weighted by the alpha that is dropped.
    shape.channels = 3;
    return Reshaped(rgba, shape);
}

Picture WithOpaqueAlpha(const Picture& rgb) {
    PictureShape shape = rgb.Shape();
    shape.channels = 4;
    return Reshaped(rgb, shape);
}

Picture Turned(const Picture& picture, int rotation) {
    const int width = picture.Width(), height = picture.Height();
    PictureShape shape = picture.Shape();
    // A quarter turn swaps the sides. rotation is 90, 180 or 270 clockwise; a value other than 90
    // and 180 takes the last branch below, as 270 does.
    if (rotation != 180) {
        std::swap(shape.width, shape.height);
    }
    Picture turned = Allocated(shape, false);
    const std::size_t pixel = shape.PixelBytes();
    for (int y = 0; y < shape.height; ++y) {
        std::byte* out = turned.Row(y);
        for (int x = 0; x < shape.width; ++x, out += pixel) {
            // The source pixel that lands at (x, y).
            const int sx = rotation == 90 ? y : rotation == 180 ? width - 1 - x : width - 1 - y;
            // For 90 and a picture 3 wide and 2 high, (0, 0) takes source (0, 1): the bottom left
            // corner moves to the top left.
            const int sy = rotation == 90 ? height - 1 - x : rotation == 180 ? height - 1 - y : x;
            // Whole pixels are copied as bytes, so no dispatch on the channel type is needed.
            std::memcpy(out, picture.Row(sy) + static_cast<std::size_t>(sx) * pixel, pixel);
        }
    }
    return turned;
}

void Paste(Picture& into, int x, int y, const Picture& from) {
    // Clipped to both pictures: x = -2 with a source 5 wide gives left 0 and right 3, read from
    // source column 2 on.
    const int left = std::max(x, 0), right = std::min(x + from.Width(), into.Width());
    const int top = std::max(y, 0), bottom = std::min(y + from.Height(), into.Height());
    // Nothing overlaps, or one of the pictures has no pixels.
    if (left >= right || top >= bottom) {
        return;
    }
    DispatchPair(from.Type(), into.Type(),
                 [&]<class S, class D>(std::type_identity<S>, std::type_identity<D>) {
                     for (int row = top; row < bottom; ++row) {
                         // Subtracting x and y turns a place in into back into one in from. The
                         // pixels replace what was there, without blending.
                         ConvertPixels(from.At<S>(left - x, row - y), from.Channels(),
                                       into.At<D>(left, row), into.Channels(), right - left, D{});
                     }
                 });
}

void Fill(Picture& picture, const float* colour) {
    DispatchChannel(picture.Type(), [&]<class T>(std::type_identity<T>) {
        // Converted once and then copied to each pixel. colour must hold a float for each channel,
        // and there is room for at most 4.
        T pixel[4] = {};
        const int channels = picture.Channels();
        for (int c = 0; c < channels; ++c) {
            pixel[c] = ConvertChannel<T>(colour[c]);
        }
        for (int y = 0; y < picture.Height(); ++y) {
            T* out = picture.At<T>(0, y);
            for (int x = 0; x < picture.Width(); ++x, out += channels) {
                std::copy(pixel, pixel + channels, out);
            }
        }
    });
}

void Premultiply(Picture& rgba) {
    for (int y = 0; y < rgba.Height(); ++y) {
        float* p = rgba.At<float>(0, y);
        for (int x = 0; x < rgba.Width(); ++x, p += 4) {
            const float alpha = p[3];
            // Multiplying by 1 changes nothing, so opaque pixels are skipped.
            if (alpha != 1.0f) {
                p[0] = p[0] * alpha;
                p[1] = p[1] * alpha;
                p[2] = p[2] * alpha;
            }
        }
    }
}

void Unpremultiply(Picture& rgba) {
    for (int y = 0; y < rgba.Height(); ++y) {
        float* p = rgba.At<float>(0, y);
        for (int x = 0; x < rgba.Width(); ++x, p += 4) {
            const float alpha = p[3];
            // Alpha 0 would divide by zero, so such a pixel keeps its colour as it is. Otherwise
            // 0.25 at alpha 0.5 becomes 0.5.
            if (alpha != 0.0f && alpha != 1.0f) {
                p[0] = p[0] / alpha;
                p[1] = p[1] / alpha;
                p[2] = p[2] / alpha;
            }
        }
    }
}

Picture OverPremultiplied(const Picture& foreground, const Picture& background) {
    // Takes the foreground's shape; the background must be at least as wide and high, as it is
    // read at the same places.
    Picture result = Allocated(foreground.Shape(), false);
    for (int y = 0; y < result.Height(); ++y) {
        const float* a = foreground.At<float>(0, y);
        const float* b = background.At<float>(0, y);
        float* r = result.At<float>(0, y);
        for (int x = 0; x < result.Width(); ++x, a += 4, b += 4, r += 4) {
            // Only the weight is clamped: an alpha of 1.5 would otherwise weigh the background by
            // -0.5 and subtract it.
            const float alpha = std::clamp(a[3], 0.0f, 1.0f);
            const float oneMinusAlpha = 1.0f - alpha;
            for (int c = 0; c < 4; ++c) {
                // Alpha follows the same rule as colour: 0.5 over 0.5 gives 0.5 + 0.5 × 0.5 =
                // 0.75.
                r[c] = a[c] + oneMinusAlpha * b[c];
            }
        }
    }
    return result;
}

}  // namespace mvs::cli
