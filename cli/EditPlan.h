#pragma once
// Where an edit's parts fall on its output's time line, from the clips'
// lengths and the transition asked for: checked, in output frames.

#include <cstdint>
#include <string>

#include "cli/Jobs.h"

namespace mvs::cli {

struct EditCut {
    std::int32_t start = 0;     // the transition's first frame, in A and in the output
    std::int32_t duration = 0;  // its frames: A's tail over B's head
    std::int32_t frames = 0;    // of the output: A up to the transition, then all of B
};

// The cut of clips of `framesA` and `framesB` frames at fps for the
// transition's --duration and --at texts (empty: A's end minus the
// duration). Throws UsageFailure for a transition that does not fit both.
EditCut CutEdit(const std::string& durationText, const std::string& atText, std::int32_t framesA,
                std::int32_t framesB, Fraction fps);

// When each clip's sound plays, in output frames at the output's rate: A's
// from the output's start to the transition's end, B's from the
// transition's start to the output's end; over the transition they are
// crossfaded.
struct EditSound {
    Fraction fps;
    std::int32_t aEnd = 0;    // the frame after A's last sound
    std::int32_t bStart = 0;  // the frame B's sound starts with
    std::int32_t end = 0;     // the frame after the output's last
};

EditSound PlanEditSound(const EditCut& cut, Fraction fps);

}  // namespace mvs::cli
