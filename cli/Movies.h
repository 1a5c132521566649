#pragma once
// Movies through the FFmpeg libraries: frames decoded in order on a thread
// of their own, a few ahead of the renders that take them, and frames
// encoded in order on another while later frames render. Memory stays at a
// few frames however long the movie.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/FrameStrips.h"
#include "cli/FrameTimes.h"
#include "cli/ImageReading.h"
#include "cli/Jobs.h"
#include "cli/MovieNames.h"
#include "cli/PictureTags.h"
#include "cli/SoundTrack.h"

namespace mvs::cli {

struct ProbedVideo;  // cli/MovieLibrary.h

struct MovieInfo {
    int width = 0, height = 0;
    std::int64_t frames = 0;
    Fraction rate{24, 1};
    bool deep = false;  // more than 8 bits per channel
    bool alpha = false;
    std::string codec;
    // From the packets' timestamps; no starts when they carry none.
    FrameTimes times;
    // The matrix is the one the frames are converted with: the stream's,
    // or for an untagged one the usual for its height. The pixel aspect is
    // of the pictures as read, turned.
    PictureTags tags;
    // Degrees clockwise the pictures are turned on reading, as players show
    // them; width and height are the turned picture's.
    int rotation = 0;
    // The first audio stream's facts, none for a movie without sound; or why
    // its sound cannot be read, the failure to give when it is asked for.
    std::optional<SoundInfo> sound;
    std::string soundFailure;
    // What the probe found for decoding the video, which a reader of the
    // same file takes rather than find it again.
    std::shared_ptr<const ProbedVideo> video;
};

// The first video stream's facts; the frame count is of the packets it
// shows, counted by reading them. Throws Failure, for a
// declared size above limit too.
MovieInfo ProbeMovie(const std::string& path, const SizeLimit& limit = {});

// Which frame of the movie each place of a reader shows, never fewer for a
// later place.
using FrameMap = std::function<std::int64_t(std::int64_t place)>;

// Frames of one movie from place `first` on, as R, G, B, A in UInt8
// (sources of 8 bits or fewer) or UInt16, each place taken once. Place k
// is frame k, or with a map frame map(k): a frame some places show twice,
// or none.
class MovieReader {
public:
    // Starts decoding at once; holds at most `ahead` frames not yet taken.
    // info is ProbeMovie's of the same file.
    MovieReader(const std::string& path, MovieInfo info, std::int64_t first, int ahead,
                FrameMap map = {});
    MovieReader(const std::string& path, std::int64_t first, int ahead)
        : MovieReader(path, ProbeMovie(path), first, ahead) {}
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    const MovieInfo& Info() const { return info_; }
    // Waits for place `index` (index >= first). Throws Failure naming the
    // file and the frame when the movie ends before it.
    std::shared_ptr<const LoadedImage> Take(std::int64_t index);

private:
    struct State;
    MovieInfo info_;
    std::unique_ptr<State> state_;
};

// What Push throws once the writer is abandoned: the failure that caused
// it is the one to report.
struct MovieAbandoned : Failure {
    using Failure::Failure;
};

// Which frames of a sequence a movie holds: all of them, or the chunk
// one machine rendered (sequence --range), which join puts back in order.
struct MovieChunk {
    std::int32_t first = 0;   // the sequence's number of the movie's first frame
    std::int32_t frames = 0;  // frames in the whole sequence
};

// One movie written in frame order, under a temporary name in its
// directory that is renamed into place by Finish.
class MovieWriter {
public:
    // Opens the encoder (the container's default or options.codec), the
    // sound's when there is a track, and the temporary file; the container
    // records chunk. Throws Failure for an unknown container or codec. The
    // stream is tagged with tags' colour (converted with its matrix and
    // range) and pixel aspect.
    MovieWriter(const std::string& path, int width, int height, bool deep, Fraction fps,
                const PictureTags& tags, const EncodeOptions& options, int ahead,
                const MovieChunk& chunk, const MovieSound& sound = {});
    ~MovieWriter();  // without Finish: stops and removes the temporary file
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    bool HoldsAlpha() const;
    std::string Describe() const;       // "libx264 yuv420p"
    std::string DescribeSound() const;  // "aac 48000 Hz stereo", or "" for none
    // Waits until frame `index` is no more than `ahead` frames past the
    // next to encode, so that its Push will not wait. Throws as Push does.
    void WaitForRoom(std::int64_t index);
    // Frame `index` (0 first) as R, G, B, A in UInt8 or UInt16, from any
    // thread, converted for the encoder strip by strip on that thread;
    // waits while it is more than `ahead` frames past the next to encode.
    // Throws Failure when encoding failed.
    void Push(std::int64_t index, const FrameStrips& frame);
    // After the last frame: flushes, closes and renames. Throws Failure.
    void Finish();
    // Stops encoding for good: a waiting or later Push throws, and the
    // temporary file goes with the writer. For a run that failed.
    void Abandon();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mvs::cli
