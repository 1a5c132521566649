#pragma once
// What a movie's pictures carry beside their pixels, read from one movie
// and written into the next: the colour their Y, Cb and Cr values stand
// for, and the shape of their pixels.

#include "cli/Jobs.h"

namespace mvs::cli {

// Code points of ITU-T H.273, which the FFmpeg libraries' enumerations
// share; 2 is "unspecified" in each.
inline constexpr int kUnspecifiedTag = 2;

struct ColourTags {
    int matrix = kUnspecifiedTag;
    int primaries = kUnspecifiedTag;
    int transfer = kUnspecifiedTag;
    bool fullRange = false;  // 0..255 for 8 bits rather than 16..235
};

struct PictureTags {
    ColourTags colour;
    Fraction pixelAspect{1, 1};  // a pixel's width over its height
};

}  // namespace mvs::cli
