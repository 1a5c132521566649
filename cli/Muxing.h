#pragma once
// A frame through its stream's encoder into the container, interleaved
// with the other streams' packets.

#include <string>

#include "cli/MovieLibrary.h"

namespace mvs::cli {

// Sends frame (nullptr drains the encoder) and writes every packet it
// gives, stamped in the stream's time base. Throws Failure naming `what`
// ("a.mp4", "the sound of a.mp4") for the encoder and `path` for the file.
void EncodeInto(AVFormatContext& output, AVCodecContext& codec, const AVStream& stream,
                const AVFrame* frame, const std::string& what, const std::string& path);

}  // namespace mvs::cli
