#pragma once
// What a sequence and an edit share once their inputs are chosen: the
// frames of the output on one time line, rendered and written as a
// sequence's are.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/FrameSink.h"
#include "cli/Frames.h"
#include "cli/Jobs.h"

namespace mvs::cli {

struct Timeline {
    std::int32_t frames = 0;  // of the output, from 0
    Fraction fps{24, 1};
    std::vector<FrameKey> keys;  // Completion, in output frames
    // Where the run ends as its length was written (--duration 2s), in
    // frames before rounding; unset: at `frames`.
    std::optional<double> end;
    // An edit's transition: outside it the inputs pass through.
    std::optional<FrameRange> wiped;
};

// What opens an input the options name for the role ("layer", "gradient",
// "background"), from its first frame (--start, or the role's own) on.
SourceRequest InputRequest(const std::string& text, const char* role, const FrameOptions& options,
                           bool patternsAllowed);

// The output of a sequence job, opened before anything else is.
std::unique_ptr<FrameSink> OpenSequenceSink(const SequenceJob& job);

// Renders the timeline of job into sink: plan.layer is open (and conformed
// to timeline.fps), plan.background may be; the rest comes from job.
// Returns the exit status; throws Failure.
int RunTimeline(const SequenceJob& job, std::unique_ptr<FrameSink> sink, FramePlan plan,
                const Timeline& timeline);

}  // namespace mvs::cli
