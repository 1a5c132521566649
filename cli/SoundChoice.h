#pragma once
// Which sound an output gets, from which inputs have sound and --audio,
// said on stderr in one line, so that no input's sound is dropped
// unannounced.

#include <cstdint>
#include <string>

#include "cli/FrameSink.h"
#include "cli/FrameSource.h"
#include "cli/Jobs.h"

namespace mvs::cli {

struct ChosenSound {
    MovieSound movie;
    std::string said;  // the line for stderr once the output is open, or ""
};

// A sequence's sound: the layer's (A) crossfaded into the background's
// (B) over the whole sequence, or the one of them that has sound, or what
// --audio picks; each from its input's start frame. No track where none
// plays or the sink holds no sound (said now in one line when an input has
// sound). Throws UsageFailure for --audio a|b naming an input without.
ChosenSound SequenceSound(const SequenceJob& job, const FrameSink& sink, const FrameSource& layer,
                          const FrameSource* over, std::int64_t frames, FrameRange range,
                          Fraction fps);

}  // namespace mvs::cli
