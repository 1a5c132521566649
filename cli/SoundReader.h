#pragma once
// A movie's sound through the FFmpeg libraries: its first audio stream
// decoded and resampled by libswresample to the rate and channel layout
// asked for, as float planes, read in order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mvs::cli {

// Facts of a sound stream, or of the sound an output is made at.
struct SoundInfo {
    int rate = 48000;
    int channels = 2;
    std::uint64_t mask = 0;  // the channels' order as the libraries mask it; 0: unspecified
    std::string layout;      // "stereo", as the libraries name it
    int bits = 16;           // of its samples: 16, or 24 for anything deeper or float
};

class SoundReader {
public:
    // Decodes the first audio stream of path at out's rate and channels.
    // Throws Failure.
    SoundReader(const std::string& path, const SoundInfo& out);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // Samples [from, from + count) of each channel into planes[c][0..count):
    // sample 0 lies at the time of the movie's first video frame; silence
    // before its sound starts and after it ends. `from` is never less than
    // the end of the call before. Throws Failure.
    void Read(std::int64_t from, std::size_t count, float* const* planes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mvs::cli
