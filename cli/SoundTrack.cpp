/*
 * Hands out an edit's mixed sound block by block from a cursor that only moves forward, as the
 * readers beneath it do. Begin must come first: it turns the edit into samples at the output's
 * rate, opens a reader for each clip present and puts the cursor on the first written sample. Each
 * Read then lays both clips' samples into silent planes, mixes them by the timeline's gains and
 * advances the cursor.
 */
#include "cli/SoundTrack.h"

#include <algorithm>
#include <utility>

namespace mvs::cli {
namespace {

// Reads the clip's samples at output samples [first, first + count) where
// its span covers them; the rest of the planes is left as it was.
void ReadClip(SoundReader* reader, const std::optional<SoundSpan>& span, std::int64_t first,
              std::size_t count, std::vector<std::vector<float>>& planes) {
    if (!reader || !span) {
        return;
    }
    // Cuts the block down to the span. For a block from 1000 to 2000 and a span that begins at
    // 1500 with source 300, reading starts at the clip's sample 300 and lands at plane offset 500.
    const std::int64_t from = std::max(first, span->begin);
    const std::int64_t to = std::min(first + static_cast<std::int64_t>(count), span->end);
    if (from >= to) {
        return;
    }
    std::vector<float*> at;
    for (std::vector<float>& plane : planes) {
        at.push_back(plane.data() + (from - first));
    }
    reader->Read(span->source + (from - span->begin), static_cast<std::size_t>(to - from),
                 at.data());
}

}  // namespace

std::shared_ptr<SoundTrack> MakeSoundTrack(SoundEdit edit, std::string aPath, std::string bPath,
                                           SoundInfo source) {
    return std::make_shared<SoundTrack>(std::move(edit), std::move(aPath), std::move(bPath),
                                        std::move(source));
}

SoundTrack::SoundTrack(SoundEdit edit, std::string aPath, std::string bPath, SoundInfo source)
    : edit_(std::move(edit)),
      aPath_(std::move(aPath)),
      bPath_(std::move(bPath)),
      source_(std::move(source)) {}

SoundTrack::~SoundTrack() = default;

void SoundTrack::Begin(const SoundInfo& out) {
    timeline_ = InSamples(edit_, out.rate);
    next_ = timeline_.first;
    if (edit_.a) {
        a_ = std::make_unique<SoundReader>(aPath_, out);
    }
    if (edit_.b) {
        b_ = std::make_unique<SoundReader>(bPath_, out);
    }
    aPlanes_.assign(static_cast<std::size_t>(out.channels), {});
    bPlanes_.assign(static_cast<std::size_t>(out.channels), {});
}

// Capped at the timeline's end. At 24 fps and 48000 Hz with firstFrame 10 and the timeline's first
// sample at 20000, frame 3 gives 26000 − 20000 = 6000.
std::int64_t SoundTrack::SamplesBefore(std::int64_t frame) const {
    return std::min(SampleAt(edit_.firstFrame + frame, edit_.fps, timeline_.rate), timeline_.end) -
           timeline_.first;
}

void SoundTrack::Read(std::size_t count, float* const* planes) {
    for (std::size_t c = 0; c < aPlanes_.size(); ++c) {
        aPlanes_[c].assign(count, 0.0f);
        bPlanes_[c].assign(count, 0.0f);
    }
    ReadClip(a_.get(), timeline_.a, next_, count, aPlanes_);
    ReadClip(b_.get(), timeline_.b, next_, count, bPlanes_);
    for (std::size_t c = 0; c < aPlanes_.size(); ++c) {
        MixInto(timeline_, next_, aPlanes_[c].data(), bPlanes_[c].data(), planes[c], count);
    }
    next_ += static_cast<std::int64_t>(count);
}

}  // namespace mvs::cli
