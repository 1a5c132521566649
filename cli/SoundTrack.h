#pragma once
// An output's sound track: the edit's clips read, resampled to the
// output's rate and layout, and mixed by the edit's gains, handed out in
// order a block at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/SoundMix.h"
#include "cli/SoundReader.h"

namespace mvs::cli {

class SoundTrack {
public:
    // The edit and its clips' files (aPath for edit.a, bPath for edit.b);
    // source is the sound of the first clip that plays, which the output
    // keeps unless its encoder cannot.
    SoundTrack(SoundEdit edit, std::string aPath, std::string bPath, SoundInfo source);
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    const SoundInfo& Source() const { return source_; }
    // Opens the clips at the output's rate and layout. Throws Failure.
    void Begin(const SoundInfo& out);
    // Samples the output holds, and those before written frame k (0 first).
    std::int64_t Samples() const { return timeline_.end - timeline_.first; }
    std::int64_t SamplesBefore(std::int64_t frame) const;
    // The next count samples of each channel into planes[c][0..count).
    // Throws Failure.
    void Read(std::size_t count, float* const* planes);

private:
    SoundEdit edit_;
    std::string aPath_, bPath_;
    SoundInfo source_;
    SoundTimeline timeline_;
    std::unique_ptr<SoundReader> a_, b_;
    std::int64_t next_ = 0;  // output sample of the next Read
    std::vector<std::vector<float>> aPlanes_, bPlanes_;
};

// A track made where the movie code lives: a job of stills alone runs
// without it (cli/NoMovies.cpp).
std::shared_ptr<SoundTrack> MakeSoundTrack(SoundEdit edit, std::string aPath, std::string bPath,
                                           SoundInfo source);

// The sound a movie is written with: no track for none.
struct MovieSound {
    std::shared_ptr<SoundTrack> track;
    std::string codec;  // empty: the container's usual encoder
};

}  // namespace mvs::cli
