#pragma once
// The encoder a movie is written with: chosen by the container or by name,
// fed a pixel format this tool makes, and set from the options, every value
// checked against what the encoder takes.

#include <string>

#include "cli/Jobs.h"
#include "cli/MovieLibrary.h"

namespace mvs::cli {

struct CodecChoice {
    const AVCodec* codec = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::string profile;  // empty: the encoder's own
};

// The container's default encoder for path's extension, or options.codec;
// an encoder gets the same pixel format and profile whether named or the
// container's. Throws Failure, or UsageFailure for a codec, pixel format
// or profile the tool cannot use, naming what it can.
CodecChoice ChooseCodec(const std::string& path, const EncodeOptions& options, bool deep);

// The encoder's options from --quality, the profile and the tool's own
// choices, on c (its size set). Throws UsageFailure for a value the
// encoder refuses.
void SetEncoderOptions(AVCodecContext& c, const CodecChoice& choice, const EncodeOptions& options);

// The video encoders whose streams the container can hold, for a refusal.
std::string EncodersHeldBy(const AVOutputFormat& container);

}  // namespace mvs::cli
