#pragma once
// Every way a rendered frame is put over something before it is written:
// over a background picture (in integers where both are integers, else in
// floats) or flattened over an opaque colour, strip by strip.

#include <optional>

#include "cli/FrameStrips.h"
#include "cli/Jobs.h"
#include "cli/Picture.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// Straight-alpha over of two R, G, B, A images of one size, the foreground
// UInt8 or UInt16 and the background of an integer type (brought to the
// foreground's), rounded once: with A = af × max + ab × (max − af),
// alpha = A / max and colour = (cf × af × max + cb × ab × (max − af)) / A.
// Nothing when the background is not of an integer type.
std::optional<Picture> OverInIntegers(const Picture& foreground, const Picture& background);

// Straight-alpha foreground over a background of the same size; Float,
// straight alpha.
Picture Over(const Picture& foreground, const Picture& background);

// A straight-alpha R, G, B, A image (UInt8 or UInt16)
// over an opaque colour, in integers:
// colour = (c × a + under × (max − a) + max / 2) / max. R, G, B of the same
// type, and an opaque A when keepAlphaChannel.
Picture OverColour(const Picture& rgba, Colour under, bool keepAlphaChannel);

// rgba as Float with its colour multiplied by alpha.
Picture Premultiplied(const Picture& rgba);

// Flattening over a colour, for a sink that cannot hold alpha.
struct Flatten {
    Colour under;
    bool keepAlphaChannel = false;  // an opaque A for sinks that take four channels
};

// A rendered frame as strips for a sink: over `background` (R, G, B, A of
// the frame's size, any type) when there is one, else flattened when asked,
// else as rendered. Every rule works pixel by pixel, so a strip gives the
// rows of the whole. Both must outlive the strips.
FrameStrips Composited(const hostsim::Image& rendered, const Picture* background,
                       const std::optional<Flatten>& flatten);
// The same over the background's rows as `background` gives them, when
// it is not empty.
FrameStrips Composited(const hostsim::Image& rendered, PictureRows background,
                       const std::optional<Flatten>& flatten);

// A source's own picture (R, G, B, A of the frame's size, any type) as the
// frame, unrendered: rows copied out in `type` (UInt8 or UInt16), each
// strip in memory of its own, as a sink takes a rendered one. `picture`
// must outlive the strips.
FrameStrips Passed(const Picture& picture, ChannelType type);

}  // namespace mvs::cli
