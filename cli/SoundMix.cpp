/*
 * Plans where two clips sound and mixes them sample by sample. SequenceEdit() or TransitionEdit()
 * lays out the clips and the fade in frames, InSamples() turns each boundary into a sample number
 * at the output's rate, and MixInto() asks GainsAt() for both clips' weights at every sample. Ends
 * are exclusive throughout, in frames and in samples.
 */
#include "cli/SoundMix.h"

#include <cmath>
#include <numbers>

namespace mvs::cli {
namespace {

// Which clips an edit keeps, by the pick and by which have sound.
void Keep(AudioPick pick, std::optional<SoundPart>& a, std::optional<SoundPart>& b) {
    // Any pick other than None, A or B leaves both clips as they are.
    if (pick == AudioPick::None || pick == AudioPick::B) {
        a.reset();
    }
    if (pick == AudioPick::None || pick == AudioPick::A) {
        b.reset();
    }
}

std::optional<SoundPart> PartOf(const std::optional<SoundStart>& start, std::int64_t begin,
                                std::int64_t end) {
    if (!start) {
        return std::nullopt;
    }
    return SoundPart{begin, end, start->frame, start->rate};
}

}  // namespace

// The sample at which a frame begins, rounded to the nearest, halves up. Frames must not be
// negative, since the arithmetic is unsigned.
std::int64_t SampleAt(std::int64_t frames, Fraction fps, int rate) {
    // frames × rate × den overflows 64 bits for long clips at rates of
    // large denominators: divided by num first, the remainder rounded apart.
    const auto scaled = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(rate);
    const auto num = static_cast<std::uint64_t>(fps.num);
    const std::uint64_t whole = scaled / num, rest = scaled % num;
    // One frame at 30000/1001 fps and 48000 Hz: whole is 1 and rest 18000, so 1001 + 601 = 1602,
    // for an exact 1601.6.
    return static_cast<std::int64_t>(whole * fps.den + (2 * rest * fps.den + num) / (2 * num));
}

SoundEdit SequenceEdit(std::int64_t frames, FrameRange range, Fraction fps, AudioPick pick,
                       AudioFade fade, std::optional<SoundStart> layer,
                       std::optional<SoundStart> over) {
    SoundEdit edit;
    edit.a = PartOf(layer, 0, frames);
    edit.b = PartOf(over, 0, frames);
    Keep(pick, edit.a, edit.b);
    // The fade spans the whole run, not the written range, so writing only some frames gives them
    // the gains they have in the full output.
    edit.fadeBegin = 0;
    edit.fadeEnd = frames;
    edit.fade = fade;
    edit.fps = fps;
    edit.firstFrame = range.first;
    // Widened before adding one, so the largest 32-bit frame number does not overflow.
    edit.endFrame = std::int64_t{range.last} + 1;
    return edit;
}

SoundEdit TransitionEdit(std::int64_t frames, FrameRange range, std::int64_t start,
                         std::int64_t length, Fraction fps, AudioPick pick, AudioFade fade,
                         std::optional<SoundStart> a, std::optional<SoundStart> b) {
    SoundEdit edit;
    // The clips overlap just for the transition: with 100 frames, start 40 and length 20, A covers
    // 0 to 60, B covers 40 to 100, and the fade runs from 40 to 60.
    edit.a = PartOf(a, 0, start + length);
    edit.b = PartOf(b, start, frames);
    Keep(pick, edit.a, edit.b);
    edit.fadeBegin = start;
    edit.fadeEnd = start + length;
    edit.fade = fade;
    edit.fps = fps;
    edit.firstFrame = range.first;
    edit.endFrame = std::int64_t{range.last} + 1;
    return edit;
}

SoundTimeline InSamples(const SoundEdit& edit, int rate) {
    // Each boundary is converted from frame 0 rather than by adding up rounded lengths, so
    // rounding errors do not accumulate and equal frames give equal samples.
    auto at = [&](std::int64_t frame) { return SampleAt(frame, edit.fps, rate); };
    auto span = [&](const std::optional<SoundPart>& part) -> std::optional<SoundSpan> {
        if (!part) {
            return std::nullopt;
        }
        // The place in the source uses the clip's own rate: frame 50 of a 25 fps clip is sample
        // 96000 at 48000 Hz, whatever the output's rate.
        return SoundSpan{at(part->begin), at(part->end),
                         SampleAt(part->sourceFrame, part->sourceRate, rate)};
    };
    SoundTimeline timeline;
    timeline.rate = rate;
    timeline.first = at(edit.firstFrame);
    timeline.end = at(edit.endFrame);
    timeline.a = span(edit.a);
    timeline.b = span(edit.b);
    timeline.fadeBegin = at(edit.fadeBegin);
    timeline.fadeEnd = at(edit.fadeEnd);
    timeline.fade = edit.fade;
    return timeline;
}

Gains GainsAt(const SoundTimeline& timeline, std::int64_t n) {
    auto plays = [n](const std::optional<SoundSpan>& span) {
        return span && span->begin <= n && n < span->end;
    };
    Gains gains;
    // A clip alone plays at full gain over its span; the fade applies only when both are there.
    if (!timeline.a || !timeline.b) {
        gains.a = plays(timeline.a) ? 1.0 : 0.0;
        gains.b = plays(timeline.b) ? 1.0 : 0.0;
        return gains;
    }
    if (n < timeline.fadeBegin) {
        gains = {1.0, 0.0};
    } else if (n >= timeline.fadeEnd) {
        gains = {0.0, 1.0};
    } else {
        // Dividing by the last index makes the fade end at exactly 1: five samples give t = 0,
        // 0.25, 0.5, 0.75, 1. A fade of one sample would divide by zero, so it goes straight to B.
        const std::int64_t last = timeline.fadeEnd - 1 - timeline.fadeBegin;
        const double t =
            last == 0 ? 1.0
                      : static_cast<double>(n - timeline.fadeBegin) / static_cast<double>(last);
        if (timeline.fade == AudioFade::Linear) {
            gains = {1.0 - t, t};
        } else {
            // The squares of the two gains add up to 1, which keeps the power of unrelated sounds
            // level; halfway both are about 0.707.
            const double angle = t * (std::numbers::pi / 2);
            gains = {std::cos(angle), std::sin(angle)};
        }
    }
    // Outside its own span a clip is silent, whatever the fade says.
    gains.a = plays(timeline.a) ? gains.a : 0.0;
    gains.b = plays(timeline.b) ? gains.b : 0.0;
    return gains;
}

// Element i of a, b and out all stand for timeline sample first + i. A null buffer counts as
// silence, and a buffer is not read where its gain is zero.
void MixInto(const SoundTimeline& timeline, std::int64_t first, const float* a, const float* b,
             float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Gains gains = GainsAt(timeline, first + static_cast<std::int64_t>(i));
        const double fromA =
            a != nullptr && gains.a != 0.0 ? static_cast<double>(a[i]) * gains.a : 0.0;
        const double fromB =
            b != nullptr && gains.b != 0.0 ? static_cast<double>(b[i]) * gains.b : 0.0;
        out[i] = static_cast<float>(fromA + fromB);
    }
}

}  // namespace mvs::cli
