#pragma once
// Rendered 8-bit R, G, B, A rows to planar 4:4:4 Y, Cb, Cr (and alpha) of
// 10 bits in limited range, ProRes 4444's format, in the tool's own loops:
// byte for byte what the FFmpeg libraries' converter makes of them in its
// exact mode (kScaleFlags, cli/MovieLibrary.h), without its general code's
// passes per row.

#include <cstdint>

#include "cli/ConversionCode.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace mvs::cli {

// Whether rows of 8-bit R, G, B, A convert here into frame's format with
// the range asked: yuv444p10le or yuva444p10le, limited range.
bool EncodesAsYuv444(const AVFrame& frame, bool fullRange) noexcept;

// `rows` rows of `width` pixels of R, G, B, A, `rowBytes` apart, into the
// frame's planes from row `top` on, with the converter's coefficients of
// `matrix` (an SWS_CS_ value): Y, Cb and Cr each from its pixel alone, and
// alpha where the frame has it; by `code` (taken as Plain where this
// processor lacks it).
void RgbaToYuv444(const std::uint8_t* rgba, int rowBytes, int width, int rows, int top, int matrix,
                  AVFrame& frame, ConversionCode code = ConversionCodeOfThisCpu());

}  // namespace mvs::cli
