#pragma once
// The few whole-picture operations the tool does itself: converting
// channel types, taking rows, dropping or adding alpha, turning, pasting,
// filling, and the float over with its (un)premultiplication. Each gives,
// value for value, what the general image library gives for the same
// operation, so that pictures do not change with the library that made them.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "cli/Picture.h"

namespace mvs::cli {

// One channel value from type S to type D: integers to float through the
// reciprocal of their maximum (v × (1 / max), not v / max: the two differ
// in the last bit for some values), floats to integers scaled, rounded half
// up and clamped, integers to integers through float. A NaN has no integer.
template <class D, class S>
D ConvertChannel(S v) {
    if constexpr (std::is_same_v<S, D>) {
        return v;
    } else if constexpr (std::is_same_v<D, float>) {
        constexpr float scale = 1.0f / static_cast<float>(std::numeric_limits<S>::max());
        return static_cast<float>(v) * scale;
    } else if constexpr (std::is_same_v<S, float>) {
        constexpr float max = static_cast<float>(std::numeric_limits<D>::max());
        float scaled = v * max;
        scaled += scaled < 0.0f ? -0.5f : 0.5f;
        return static_cast<D>(std::clamp(scaled, 0.0f, max));
    } else {
        return ConvertChannel<D>(ConvertChannel<float>(v));
    }
}

// The picture in another channel type (a deep copy, rows packed).
Picture Converted(const Picture& picture, ChannelType type);

// Rows [top, end) of whole, over the same memory: whole must outlive it.
Picture RowsOf(const Picture& whole, int top, int end);

// R, G, B of an R, G, B, A picture.
Picture WithoutAlpha(const Picture& rgba);
// An R, G, B picture with an opaque alpha channel added.
Picture WithOpaqueAlpha(const Picture& rgb);

// The picture turned clockwise by 90, 180 or 270 degrees.
Picture Turned(const Picture& picture, int rotation);

// from's pixels into `into` with from's top left at (x, y), converted to
// into's type; what falls outside into is left out. Both have the same
// channels.
void Paste(Picture& into, int x, int y, const Picture& from);

// Every pixel of the picture set to colour (one float a channel, 0..1).
void Fill(Picture& picture, const float* colour);

// On four Float channels, alpha last: colour × alpha (pixels of alpha 1
// untouched), and its inverse, colour / alpha (pixels of alpha 0 or 1
// untouched).
void Premultiply(Picture& rgba);
void Unpremultiply(Picture& rgba);

// Premultiplied Float foreground over premultiplied Float background of
// the same size: a + b × (1 − alpha of a), alpha clamped to 0..1 first.
Picture OverPremultiplied(const Picture& foreground, const Picture& background);

}  // namespace mvs::cli
