// The whole edit as one run of frames: A as the layer, B as the background
// from the transition's start on, the frames outside the transition passed
// through from the clip they show, the controls as a sequence's.

#include <iostream>

#include "cli/Commands.h"
#include "cli/EditPlan.h"
#include "cli/Syntax.h"
#include "cli/Text.h"
#include "cli/Timeline.h"

namespace mvs::cli {
namespace {

std::string FramesText(std::int32_t frames, Fraction fps) {
    return Format("{} at {} fps", Counted(frames, "frame"), RateText(fps));
}

// PerFrame tells a clip from a single picture. RunEdit calls this before it asks for rates and
// lengths, so the cut is worked out from clips alone.
void RefuseStill(const FrameSource& clip, const char* name) {
    if (!clip.PerFrame()) {
        throw UsageFailure(
            Format("transition: {} ({}) is one picture; give a movie, or a frame pattern such as "
                   "clip_%04d.png",
                   name, clip.Text()));
    }
}

// A clip's frames at the edit's rate, from its first.
std::int32_t FramesOf(const FrameSource& clip, const char* name, std::int32_t start) {
    // The count is at the edit's rate only if Conform has been called on the clip first. The start
    // frame serves the message alone.
    const std::int32_t frames = clip.FramesAvailable();
    if (frames <= 0) {
        throw Failure(
            Format("transition: {} ({}) has no frames from frame {} on", name, clip.Text(), start));
    }
    return frames;
}

}  // namespace

// Checks run from the duration to the start to the total, each relying on the one before. With 100
// frames of A, 80 of B and a duration of 20, the transition starts at 80 and the output has 160
// frames. With --at at frame 50 it covers 50-69, the output has 130 frames and A's frames 70-99
// are not shown.
EditCut CutEdit(const std::string& durationText, const std::string& atText, std::int32_t framesA,
                std::int32_t framesB, Fraction fps) {
    EditCut cut;
    cut.duration = ParseTime(durationText, fps, "--duration");
    // RunEdit's default keys sit on the first and last frame of the transition, which must
    // therefore be two different frames.
    if (cut.duration < 2) {
        throw UsageFailure(Format("--duration {} is {}: a transition needs 2 frames or more",
                                  durationText, FramesText(cut.duration, fps)));
    }
    // Past this check, framesA - duration cannot be negative. The message names the shorter clip,
    // or B when both are equally long.
    if (cut.duration > framesA || cut.duration > framesB) {
        const bool aShorter = framesA < framesB;
        throw UsageFailure(Format("--duration {} ({}) is longer than {} ({})", durationText,
                                  FramesText(cut.duration, fps), aShorter ? "A" : "B",
                                  FramesText(aShorter ? framesA : framesB, fps)));
    }
    cut.start = framesA - cut.duration;
    if (!atText.empty()) {
        const std::int32_t at = ParseTime(atText, fps, "--at");
        if (at < 0 || at >= framesA) {
            throw UsageFailure(Format("--at {} is outside A, which has {} (0-{})", atText,
                                      FramesText(framesA, fps), framesA - 1));
        }
        // With 100 frames of A and a duration of 20, a start at 90 would need frames 90-109, so
        // the message offers 80 as the latest start.
        if (at > cut.start) {
            throw UsageFailure(Format(
                "--at {} with --duration {} runs past A's end: A has {}, the transition would "
                "need frames {}-{}; start it at frame {} or earlier",
                atText, durationText, FramesText(framesA, fps), at, at + cut.duration - 1,
                cut.start));
        }
        cut.start = at;
    }
    // Added in 64 bits, because the 32-bit sum below would overflow before it could be compared.
    if (static_cast<std::int64_t>(cut.start) + framesB > INT32_MAX) {
        throw UsageFailure("transition: the edit has more frames than a run can count");
    }
    cut.frames = cut.start + framesB;
    return cut;
}

// The ends are exclusive. A start of 80, a duration of 20 and 160 frames in all give A's sound up
// to frame 100 and B's from 80, so they overlap on frames 80-99.
EditSound PlanEditSound(const EditCut& cut, Fraction fps) {
    return {fps, cut.start + cut.duration, cut.start, cut.frames};
}

int RunEdit(const EditJob& job) {
    // A copy, since job is const and lateStart is set below. options refers into this copy, so
    // RunTimeline sees the change.
    SequenceJob sequence = job.sequence;
    FrameOptions& options = sequence.frame;
    std::unique_ptr<FrameSink> sink = OpenSequenceSink(sequence);

    FramePlan plan;
    plan.layer = OpenSource(InputRequest(options.layer, "layer", options, true));
    RefuseStill(*plan.layer, "A");
    // B is counted from its first frame, then placed at the cut; the
    // gradient starts there too.
    std::unique_ptr<FrameSource> b =
        OpenSource(InputRequest(options.over, "background", options, true));
    RefuseStill(*b, "B");
    // A pattern has no rate of its own: then B's is the edit's.
    Timeline timeline;
    // The rate is the one asked for, else A's, else B's, else 24.
    timeline.fps = sequence.fps ? *sequence.fps
                                : plan.layer->Rate().value_or(b->Rate().value_or(Fraction{24, 1}));
    // Both clips take the edit's rate before FramesOf counts them, so that CutEdit compares
    // lengths in the same frames.
    plan.layer->Conform(timeline.fps);
    b->Conform(timeline.fps);
    const EditCut cut =
        CutEdit(job.durationText, job.atText,
                FramesOf(*plan.layer, "A", options.layerStart.value_or(options.start)),
                FramesOf(*b, "B", options.overStart.value_or(options.start)), timeline.fps);
    // Wrapped only after the count above, because a delayed source adds its delay to
    // FramesAvailable and would make B look longer.
    plan.background = Delayed(std::move(b), cut.start);
    options.lateStart = cut.start;

    timeline.frames = cut.frames;
    // The last frame is inclusive, hence the - 1.
    timeline.wiped = FrameRange{cut.start, cut.start + cut.duration - 1};
    // Keys count from the transition's start.
    std::vector<FrameKey> keys;
    if (!sequence.keysText.empty()) {
        keys = KeysOnFrames(ParseKeys(sequence.keysText, timeline.fps), cut.duration,
                            TimePlace(job.durationText, timeline.fps));
    } else if (!options.values.completionPercent) {
        // With neither keys nor a fixed completion, the transition runs from 0 to 100 percent over
        // its length. A fixed completion leaves keys empty.
        keys = {{0, 0.0, std::nullopt}, {cut.duration - 1, 100.0, std::nullopt}};
    }
    for (FrameKey& key : keys) {
        // Moves the keys to output frames: for a start of 80 and a duration of 20, keys 0 and 19
        // become 80 and 99.
        key.frame += cut.start;
    }
    timeline.keys = keys;
    std::cerr << Format("morvenshutter: the transition runs over frames {}-{} of the edit's {}\n",
                        cut.start, cut.start + cut.duration - 1, cut.frames);
    return RunTimeline(sequence, std::move(sink), std::move(plan), timeline);
}

}  // namespace mvs::cli
