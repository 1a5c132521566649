#pragma once
// Whether the packets of two streams can follow one another in one stream:
// the same codec, picture or sound, and set-up, so that one decoder reads
// both as the encoder meant.

#include <string>

#include "cli/MovieLibrary.h"

namespace mvs::cli {

// What of `other` differs from `first` so that one could not follow the
// other ("its video is 32x16 where ...'s is 64x48"), or empty when they fit.
// firstName names first's file in the text.
std::string StreamMisfit(const AVCodecParameters& first, const std::string& firstName,
                         const AVCodecParameters& other);

}  // namespace mvs::cli
