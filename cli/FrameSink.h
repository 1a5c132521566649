#pragma once
// Where the frames go, whatever it is: each kind of output (an image file,
// a pattern of files, a movie, and the contact sheet's tee in front of
// another) takes finished frames a strip of rows at a time and says
// whether it keeps alpha. Opened by kind in Sinks.cpp.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameStrips.h"
#include "cli/ImageWriting.h"
#include "cli/Jobs.h"
#include "cli/PictureTags.h"
#include "cli/SoundTrack.h"

namespace mvs::cli {

// What Write throws once the sink is abandoned: the failure that caused it
// is the one to report.
struct SinkAbandoned : Failure {
    using Failure::Failure;
};

// The frames a sink is opened for, once they are known.
struct SinkFrames {
    int width = 0, height = 0;
    bool deep = false;
    Fraction fps{24, 1};
    std::int32_t first = 0;           // the first frame written
    int ahead = 1;                    // frames that may be in flight past the next one in order
    std::int32_t sequenceFrames = 0;  // in the whole sequence, of which these may be a chunk
    PictureTags tags;                 // of the pictures, for a movie's stream
    MovieSound sound;                 // for a sink that holds sound; no track for none
    std::int32_t count = 0;           // frames written, from first
    int threads = 1;                  // each frame's pixel threads
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    FrameSink() = default;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    // Throws Failure, before anything is rendered, when the first frame of
    // `frames` could not be written, or under --no-overwrite when a file of
    // them exists.
    virtual void CheckWritable(FrameRange /*frames*/) const {}
    // Once the frames are known, before the first Write. Throws Failure.
    virtual void Open(const SinkFrames& /*frames*/) {}

    // The most frames worth rendering at once when --jobs is not given: a
    // sink whose encoder sets the pace gains nothing from more jobs, which
    // would only hold more frames.
    virtual int MostJobs() const { return std::numeric_limits<int>::max(); }
    // Whether what it writes keeps alpha; where not, frames may be flattened.
    virtual bool HoldsAlpha() const = 0;
    // Whether it writes the sound SinkFrames carries.
    virtual bool HoldsSound() const { return false; }
    // Whether a flattened frame still comes as four channels, alpha opaque.
    virtual bool TakesFourChannels() const { return HoldsAlpha(); }
    // What the output is, for the line that says alpha is lost: ".jpg",
    // "libx264 yuv420p".
    virtual std::string Describe() const = 0;
    // Where the frames went, for the run's summary.
    virtual std::string Summary() const = 0;
    // The files the frames of range are written to.
    virtual std::vector<std::string> Files(FrameRange range) const = 0;
    // After a run of `frames` frames (all of them, whatever its range): a
    // line on files of the same output beyond them, left by an earlier and
    // longer run, or "".
    virtual std::string LeftBeyond(std::int32_t /*frames*/) const { return {}; }

    // Before anything of frame k is read or rendered, from its job: a sink
    // that takes frames in order and holds only `ahead` of them waits here
    // until frame k is among them, so jobs ahead of a slow encoder wait
    // holding nothing rather than holding their pictures in Write. Throws
    // SinkAbandoned once abandoned.
    virtual void Admit(std::int32_t /*frame*/) {}
    // Writes frame k, from any thread. Throws Failure.
    virtual void Write(std::int32_t frame, const FrameStrips& strips) = 0;
    // After the last frame. Throws Failure.
    virtual void Finish() {}
    // For a run that failed: frames waiting in Write and later ones throw
    // SinkAbandoned, and nothing unfinished is left behind.
    virtual void Abandon() {}
};

// What every kind of output may need to open.
struct SinkRequest {
    std::string text;
    bool perFrameFiles = false;  // a pattern names a file a frame
    std::int32_t outStart = 0;   // number of the first file of a pattern
    bool overwrite = true;       // false: --no-overwrite
    WriteSettings write;
    EncodeOptions encode;
};

// The output `request.text` names: a movie (by its extension), a pattern
// of files where one file a frame is asked for (throws Failure without a
// placeholder), else one image file.
std::unique_ptr<FrameSink> OpenSink(const SinkRequest& request);

}  // namespace mvs::cli
