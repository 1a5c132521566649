#pragma once
// Which sound an output gets, from which inputs have sound and --audio,
// said on stderr in one line, so that no input's sound is dropped
// unannounced.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/FrameSink.h"
#include "cli/FrameSource.h"
#include "cli/Jobs.h"

namespace mvs::cli {

struct ChosenSound {
    MovieSound movie;
    std::string said;  // the line for stderr once the output is open, or ""
};

// The sound of a run of `frames` at fps whose frames `range` are written.
// A sequence's (no transition): the layer's sound (A) crossfaded into the
// background's (B) over the whole sequence. An edit's: A's from the start
// to the transition's end crossfaded over the transition into B's, which
// runs from the transition's start (where over shows its first frame) to
// the end. Or the one of them that has sound, or what --audio picks; each
// from its input's start frame. No track where none plays or the sink
// holds no sound (said now in one line when an input has sound). Throws
// UsageFailure for --audio a|b naming an input without.
ChosenSound ChooseSound(const SequenceJob& job, const FrameSink& sink, const FrameSource& layer,
                        const FrameSource* over, std::int64_t frames, FrameRange range,
                        Fraction fps, std::optional<FrameRange> transition);

}  // namespace mvs::cli
