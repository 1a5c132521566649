#pragma once
// A rendered frame in an encoder's pixel format, converted a strip of rows
// at a time as the strips are made: no whole frame waits in R, G, B, A
// beside the one in the encoder's form.

#include "cli/FrameStrips.h"

struct AVFrame;

namespace mvs::cli {

// strips (R, G, B, A of strips.header's type, UInt8 or UInt16; each strip
// in any type) into `frame`, whose format, size and buffers are set: its
// size is the picture's or larger, and the picture's last column and row
// are repeated out to it. Y, Cb, Cr take the converter's matrix `matrix`
// (SWS_CS_*) in the studio range or, when fullRange, the full one. Strips
// `stripRows` high (0: StripRows of a row) give the bytes of the whole
// frame converted in one piece. false when the libraries have no
// converter to the frame's format.
bool ConvertForEncoder(const FrameStrips& strips, AVFrame& frame, int matrix, bool fullRange,
                       int stripRows = 0);

// The same through the libraries' converter wherever ConvertForEncoder
// takes the tool's own loops (cli/Yuv444Encoding.h): the bytes those are
// held to.
bool ConverterForEncoder(const FrameStrips& strips, AVFrame& frame, int matrix, bool fullRange,
                         int stripRows = 0);

}  // namespace mvs::cli
