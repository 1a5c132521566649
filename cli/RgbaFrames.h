#pragma once
// Decoded frames converted to R, G, B, A with the bytes of the FFmpeg
// libraries' converter in its exact mode: by the converter, in one call or
// in bands on several threads at once, or for the commonest format by the
// tool's own loops (cli/Yuv420Rgba.h).

struct AVFrame;

namespace mvs::cli {

// frame (of any format the converter reads, not planar R, G, B) into rgba,
// which holds R, G, B, A of 8 or 16 bits (AV_PIX_FMT_RGBA or RGBA64) of
// frame's size in a buffer of its own, with frame's matrix and range. With
// `bands` above 1 the rows are converted in that many bands on as many
// threads: the same bytes as one call, sooner. false when no converter
// could be made for the two formats.
bool ScaleToRgba(const AVFrame& frame, AVFrame& rgba, int bands);

// The same through the libraries' converter alone, never the tool's own
// loops of cli/Yuv420Rgba.h: the bytes those are held to.
bool ConverterToRgba(const AVFrame& frame, AVFrame& rgba, int bands);

}  // namespace mvs::cli
