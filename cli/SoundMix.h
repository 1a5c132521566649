#pragma once
// The arithmetic of an edit's sound, without any library: where each
// clip's sound plays in the output, in frames and then in samples, and the
// crossfade's gains over the overlap.
//
// Times are the output's: sample n lies at n / rate seconds, frame k at
// k / fps. Frame k begins at sample SampleAt(k) = round(k × rate / fps),
// half up, so a clip whose first frame is output frame k has its first
// sample there, within half a sample period.
//
// Over the overlap, output samples [fadeBegin, fadeEnd) of L samples,
//   t(n) = (n − fadeBegin) / (L − 1)   (t = 1 when L = 1),
// from 0 at the overlap's first sample to 1 at its last, and
//   out(n) = a(n) × gA(t) + b(n) × gB(t)
// with gA = cos(t·π/2), gB = sin(t·π/2) for equal power, gA = 1 − t,
// gB = t for linear; in doubles, rounded once to float. Before the overlap
// a clip that plays has gain 1 (A) or 0 (B), after it 0 (A) or 1 (B). A
// clip alone (the other without sound, or --audio a|b) plays at gain 1
// over its whole part, with no fade.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cli/Jobs.h"

namespace mvs::cli {

// round(frames × rate / fps), half up, in exact integers; frames >= 0.
std::int64_t SampleAt(std::int64_t frames, Fraction fps, int rate);

// One clip's part in the output, in output frames.
struct SoundPart {
    std::int64_t begin = 0, end = 0;  // output frames [begin, end) it plays over
    std::int64_t sourceFrame = 0;     // its own frame shown at output frame `begin`
    Fraction sourceRate{24, 1};       // the rate its frames are counted at
};

// Where a clip with sound starts: its own frame at the output frame its
// part begins, counted at its own rate.
struct SoundStart {
    std::int64_t frame = 0;
    Fraction rate{24, 1};
};

// The edit's sound in frames: the parts of A and B (either may be absent)
// and the crossfade over output frames [fadeBegin, fadeEnd), which only
// applies when both are present.
struct SoundEdit {
    std::optional<SoundPart> a, b;
    std::int64_t fadeBegin = 0, fadeEnd = 0;
    AudioFade fade = AudioFade::EqualPower;
    Fraction fps{24, 1};
    std::int64_t firstFrame = 0, endFrame = 0;  // output frames written [first, end)
};

// A clip's part in output samples; `source` is its own sample (counted
// from its first frame's time) at output sample `begin`.
struct SoundSpan {
    std::int64_t begin = 0, end = 0;
    std::int64_t source = 0;
};

struct SoundTimeline {
    int rate = 48000;
    std::int64_t first = 0, end = 0;  // output samples written [first, end)
    std::optional<SoundSpan> a, b;
    std::int64_t fadeBegin = 0, fadeEnd = 0;
    AudioFade fade = AudioFade::EqualPower;
};

// `sequence`: the layer's sound (A) crossfaded into the background's (B)
// over the whole sequence of `frames`, each from its input's start frame;
// written frames [range.first, range.last]. pick None gives no parts.
SoundEdit SequenceEdit(std::int64_t frames, FrameRange range, Fraction fps, AudioPick pick,
                       AudioFade fade, std::optional<SoundStart> layer,
                       std::optional<SoundStart> over);

// An edit of `frames`: A from frame 0 to the transition's end, B from the
// transition's start to the end, crossfaded over the transition's output
// frames [start, start + length); written frames [range.first,
// range.last]. a and b start at output frames 0 and `start`; an absent one
// is a clip without sound. With pick A or B only that clip's part plays,
// cut where it ends or begins.
SoundEdit TransitionEdit(std::int64_t frames, FrameRange range, std::int64_t start,
                         std::int64_t length, Fraction fps, AudioPick pick, AudioFade fade,
                         std::optional<SoundStart> a, std::optional<SoundStart> b);

// The edit at `rate` samples a second.
SoundTimeline InSamples(const SoundEdit& edit, int rate);

struct Gains {
    double a = 0, b = 0;
};

// The gains of A's and B's sound at output sample n.
Gains GainsAt(const SoundTimeline& timeline, std::int64_t n);

// One channel of output samples first..first + count − 1: a and b are the
// clips' samples at those output positions (anything where a clip does not
// play; its gain there is 0).
void MixInto(const SoundTimeline& timeline, std::int64_t first, const float* a, const float* b,
             float* out, std::size_t count);

}  // namespace mvs::cli
