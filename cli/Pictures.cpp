/*
 * Draws synthetic pictures with OpenImageIO. Each starts as a four-channel float image with values
 * in 0..1, so gradients, soft edges and noise are combined before one final rounding to integers:
 * 16 bits for the two cards and the map, 8 bits and three channels for the contact sheet. The
 * cards share one backdrop routine and then paint over it, so later steps cover earlier ones.
 * Nothing random depends on the run: the same size gives the same stars and the same noise.
 */
#include "cli/Pictures.h"
#include "cli/GeneralParts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <OpenImageIO/imagebufalgo.h>

#include "cli/Compositing.h"
#include "cli/GeneralPictures.h"
#include "cli/Maps.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

namespace Algo = OIIO::ImageBufAlgo;

// The ends x1 and y1 are exclusive, so boxes that share an edge neither overlap nor leave a gap.
// The last two pairs select the single depth slice and all four channels.
OIIO::ROI Box(int x0, int x1, int y0, int y1) {
    return OIIO::ROI(x0, x1, y0, y1, 0, 1, 0, 4);
}

// Copying with a type converts the values on the way: float 1.0 becomes 65535.
Picture AsUint16(const OIIO::ImageBuf& picture) {
    OIIO::ImageBuf result;
    result.copy(picture, OIIO::TypeDesc::UINT16);
    return PictureOf(result);
}

// A float picture's header as the library takes it.
OIIO::ImageBuf FloatImage(int width, int height) {
    return OIIO::ImageBuf(OiioHeaderOf(RgbaSpec(width, height, ChannelType::Float)));
}

using Rgba = std::array<float, 4>;

// Both built-in pictures: a sky over the ground, three fifths of the way
// down, each a gradient from its top colour to its bottom one.
int Horizon(int height) {
    // Integer division rounds down: 1080 rows give 648, so the sky is rows 0 to 647 and row 648 is
    // the first of the ground.
    return height * 3 / 5;
}

OIIO::ImageBuf SkyOverGround(int width, int height, const Rgba& skyTop, const Rgba& skyBottom,
                             const Rgba& groundTop, const Rgba& groundBottom) {
    OIIO::ImageBuf card = FloatImage(width, height);
    const int horizon = Horizon(height);
    // A fill with two colours runs from the first at the top of the box to the second at its
    // bottom, so sky and ground each span their full gradient whatever the height.
    Algo::fill(card, skyTop, skyBottom, Box(0, width, 0, horizon));
    Algo::fill(card, groundTop, groundBottom, Box(0, width, horizon, height));
    return card;
}

}  // namespace

Picture general::TestCard(int width, int height) {
    OIIO::ImageBuf card =
        SkyOverGround(width, height, {0.10f, 0.25f, 0.60f, 1.0f}, {0.75f, 0.85f, 0.95f, 1.0f},
                      {0.30f, 0.55f, 0.20f, 1.0f}, {0.08f, 0.20f, 0.05f, 1.0f});
    // Must be the same row the backdrop used, as it limits the sun to sky pixels.
    const int horizon = Horizon(height);

    // The sun: a soft disc in the sky.
    const float cx = 0.72f * static_cast<float>(width), cy = 0.28f * static_cast<float>(height);
    // Taken from the shorter side, so the radius is at most 0.12 of the height. With its centre at
    // 0.28 the disc ends by 0.40, clear of the horizon at 0.6.
    const float radius = 0.12f * static_cast<float>(std::min(width, height));
    for (OIIO::ImageBuf::Iterator<float> p(card, Box(0, width, 0, horizon)); !p.done(); ++p) {
        // The added halves measure from the pixel's centre rather than its corner.
        const float d = std::hypot(static_cast<float>(p.x()) + 0.5f - cx,
                                   static_cast<float>(p.y()) + 0.5f - cy);
        // The edge fades over two pixels: 0 at the radius and beyond, 0.5 one pixel inside it, 1
        // from two pixels inside.
        const float sun = std::clamp((radius - d) / 2.0f, 0.0f, 1.0f);
        const float sunColour[3] = {1.0f, 0.85f, 0.35f};
        for (int c = 0; c < 3; ++c) {
            p[c] = p[c] + (sunColour[c] - p[c]) * sun;
        }
    }

    // Colour bars and a grey ramp along the bottom, as on a broadcast card.
    const float bars[7][3] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.0f}, {0.0f, 0.75f, 0.75f},
                              {0.0f, 0.75f, 0.0f},   {0.75f, 0.0f, 0.75f}, {0.75f, 0.0f, 0.0f},
                              {0.0f, 0.0f, 0.75f}};
    // For 1080 rows the bars take 900 to 989 and the ramp 990 to 1079, both over the ground
    // already painted.
    const int barTop = height * 5 / 6, rampTop = height * 11 / 12;
    for (int i = 0; i < 7; ++i) {
        // Each bar ends where the next begins, even when the width is not a multiple of 7: a width
        // of 100 gives edges 0, 14, 28, 42, 57, 71, 85, 100.
        Algo::fill(card, {bars[i][0], bars[i][1], bars[i][2], 1.0f},
                   Box(width * i / 7, width * (i + 1) / 7, barTop, rampTop));
    }
    // The four colours are the corners: top left, top right, bottom left, bottom right. Equal
    // colours above and below make the ramp run purely from left to right.
    Algo::fill(card, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
               {1.0f, 1.0f, 1.0f, 1.0f}, Box(0, width, rampTop, height));
    return AsUint16(card);
}

Picture general::NightCard(int width, int height) {
    OIIO::ImageBuf card =
        SkyOverGround(width, height, {0.01f, 0.02f, 0.08f, 1.0f}, {0.10f, 0.12f, 0.30f, 1.0f},
                      {0.05f, 0.10f, 0.06f, 1.0f}, {0.01f, 0.03f, 0.01f, 1.0f});
    const int horizon = Horizon(height);
    // The moon, where the sun was, and a few stars from a fixed seed.
    const float cx = 0.28f * static_cast<float>(width), cy = 0.25f * static_cast<float>(height);
    const float radius = 0.09f * static_cast<float>(std::min(width, height));
    std::uint32_t star = 12345u;
    for (OIIO::ImageBuf::Iterator<float> p(card, Box(0, width, 0, horizon)); !p.done(); ++p) {
        const float d = std::hypot(static_cast<float>(p.x()) + 0.5f - cx,
                                   static_cast<float>(p.y()) + 0.5f - cy);
        const float moon = std::clamp((radius - d) / 1.5f, 0.0f, 1.0f);
        // A linear congruential step whose unsigned overflow wraps by design. It advances once per
        // sky pixel, so the stars depend on the order of the walk, and another width moves them.
        star = star * 1664525u + 1013904223u;
        // True when the top eight bits are all zero, for roughly one pixel in 256.
        const float shine = (star >> 24) == 0 ? 0.9f : 0.0f;
        for (int c = 0; c < 3; ++c) {
            // Taking the larger value hides stars behind the moon: its full 0.92 exceeds their
            // 0.9.
            p[c] = std::max(p[c] + (0.92f - p[c]) * moon, shine);
        }
    }
    return AsUint16(card);
}

Picture general::RadialGradient(int width, int height) {
    OIIO::ImageBuf map = FloatImage(width, height);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (OIIO::ImageBuf::Iterator<float> p(map); !p.done(); ++p) {
        const float d = RadialDistance(static_cast<float>(p.x()) + 0.5f,
                                       static_cast<float>(p.y()) + 0.5f, 0.5f * w, 0.5f * h, w, h);
        for (int c = 0; c < 3; ++c) {
            p[c] = d;
        }
        p[3] = 1.0f;
    }
    // Same noise in R, G and B so the map stays grey; a fixed seed keeps
    // every demo run identical.
    Algo::noise(map, "uniform", -0.04f, 0.04f, true, 7, Box(0, width, 0, height));
    // The noise can carry a value up to 0.04 past either end of the range, so it is clamped before
    // the integer conversion.
    return AsUint16(Algo::clamp(map, 0.0f, 1.0f));
}

// Lays out a grid of equal cells sized from the first frame, then fits, composites and captions
// one frame at a time. `columns` must be at least 1, as it is a divisor.
Picture general::ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth) {
    const int gap = 8, captionHeight = 18;
    // With no frames a 1 by 1 source avoids a division by zero, and the sheet is one blank row.
    const int sourceWidth = frames.empty() ? 1 : frames.front().picture.Width();
    const int sourceHeight = frames.empty() ? 1 : frames.front().picture.Height();
    // A 1920x1080 source at width 320 gives 180; the minimum of 1 keeps very wide sources from
    // rounding to no height.
    const int thumbHeight = std::max(1, thumbWidth * sourceHeight / sourceWidth);
    const int count = static_cast<int>(frames.size());
    // Rounds up, so 5 frames in 3 columns take 2 rows.
    const int rows = std::max(1, (count + columns - 1) / columns);
    const int cellHeight = thumbHeight + captionHeight;
    OIIO::ImageBuf sheet =
        FloatImage(gap + columns * (thumbWidth + gap), gap + rows * (cellHeight + gap));
    Algo::fill(sheet, {0.12f, 0.12f, 0.12f, 1.0f});

    // One checkerboard serves every frame because all thumbnails are fitted to the same size.
    OIIO::ImageBuf checkerImage = FloatImage(thumbWidth, thumbHeight);
    Algo::checker(checkerImage, 8, 8, 1, {0.4f, 0.4f, 0.4f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f});
    const Picture checker = PictureOf(checkerImage);
    for (int i = 0; i < count; ++i) {
        const int x = gap + (i % columns) * (thumbWidth + gap);
        const int y = gap + (i / columns) * (cellHeight + gap);
        const Picture thumb = general::Fitted(frames[static_cast<std::size_t>(i)].picture,
                                              thumbWidth, thumbHeight, FitMode::Fit);
        const Picture over = Over(thumb, checker);
        Algo::paste(sheet, x, y, 0, 0, Wrapped(over));
        // Captions are a convenience: without a font the sheet is still whole.
        Algo::render_text(sheet, x, y + thumbHeight + captionHeight - 4,
                          frames[static_cast<std::size_t>(i)].caption, 13, "DejaVuSans",
                          {0.9f, 0.9f, 0.9f, 1.0f});
        sheet.geterror();  // clears a missing-font message
    }
    // Alpha is dropped and values are rounded to 8 bits only after all drawing is done in float.
    OIIO::ImageBuf rgb = Algo::channels(sheet, 3, {0, 1, 2});
    OIIO::ImageBuf result;
    result.copy(rgb, OIIO::TypeDesc::UINT8);
    return PictureOf(result);
}

}  // namespace mvs::cli
