#pragma once
// Decoded 8-bit 4:2:0 frames to R, G, B, A in the tool's own loops, byte
// for byte what the FFmpeg libraries' converter makes of them in its exact
// mode (kScaleFlags, cli/MovieLibrary.h), at a tenth of its time: H.264
// movies decode to this format, and the converter's general code was the
// dearest step of a movie job outside the codecs.

#include <cstdint>

#include "cli/ConversionCode.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace mvs::cli {

// Whether frame converts here to 8-bit R, G, B, A: planar 4:2:0 of 8 bits,
// of even width and height of at least 16. Other frames are the
// converter's: its filters differ at odd sizes and on few samples.
bool ConvertsAsYuv420(const AVFrame& frame) noexcept;

// frame (ConvertsAsYuv420) into rows of R, G, B, A `stride` bytes apart,
// opaque, with the frame's matrix (SwsColourSpace) and range, by `code`
// (taken as Plain where this processor lacks it).
void Yuv420ToRgba(const AVFrame& frame, std::uint8_t* out, int stride,
                  ConversionCode code = ConversionCodeOfThisCpu());

}  // namespace mvs::cli
