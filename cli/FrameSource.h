#pragma once
// One input of the frames, whatever it is made of: each kind of input (a
// still file, a built-in map, a pattern of files, a movie) answers frame k
// in the host's form or as a straight-alpha picture, at the size, depth
// and fit the frame wants, converting and fitting inside itself. Frame k
// reads input frame --start + k. Opened by kind in Sources.cpp.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/FrameStrips.h"
#include "cli/Picture.h"

#include "cli/Jobs.h"
#include "cli/PictureTags.h"
#include "cli/SoundReader.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// How a frame wants an input.
struct FrameWant {
    int width = 0, height = 0;  // 0 by 0: the input's own size
    bool deep = false;          // the render's depth, for the host's form
    FitMode fit = FitMode::Stretch;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Frame k in the host's form at want's size and depth, from any thread.
    // An input of another size is fitted, and stderr told so once. A single
    // picture is made into that form once and shared by every frame.
    virtual std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                         const FrameWant& want) = 0;
    // Frame k as straight R, G, B, A (UInt8, UInt16 or Float) at want's
    // size, fitted likewise. A movie frame is taken once, in one form.
    virtual std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) = 0;
    // Frame k as PictureAt gives it, a strip of rows at a time, asked for
    // in order from the top, from any thread (one frame's strips from one).
    // A file of want's size is read as its rows are asked for, and never
    // held whole.
    virtual PictureRows RowsAt(std::int32_t frame, const FrameWant& want);

    // Before the first frame: a movie starts decoding at frame `first`, at
    // most `ahead` frames ahead.
    virtual void Begin(std::int32_t /*first*/, int /*ahead*/) {}
    // Makes the host's form at want's size and depth now, for an input
    // that is one picture for every frame (its frames' HostAt then share
    // it); throws as HostAt does. Others make nothing ahead.
    virtual void Prepare(const FrameWant& /*want*/) {}
    // Once the output's rate is known, before the frames are counted or
    // read: an input with a rate of its own, or with timestamps of its own,
    // shows at frame k its frame at time k / rate (after its first frame),
    // and says so on stderr when that is not simply its frame k.
    virtual void Conform(Fraction /*rate*/) {}

    // Throws Failure naming the first frame of the range that cannot be read.
    virtual void CheckFrames(FrameRange /*range*/) const {}
    // Throws Failure naming the first frame of the range whose size is not
    // the first one's.
    virtual void CheckOneSize(FrameRange /*range*/) const {}

    virtual std::string NameAt(std::int32_t /*frame*/) const { return text_; }
    // Size and depth of frame k from its header, without decoding.
    virtual std::pair<int, int> SizeAt(std::int32_t frame) const = 0;
    virtual bool DeepAt(std::int32_t frame) const = 0;
    // Whether each frame is a picture of its own.
    virtual bool PerFrame() const { return false; }
    // How many frames from 0 on there are.
    virtual std::int32_t FramesAvailable() const { return 0; }
    // The frame rate the input was made at, when it has one.
    virtual std::optional<Fraction> Rate() const { return std::nullopt; }
    // What the input's pictures carry: a movie's tags, else none (square
    // pixels, no colour tags).
    virtual PictureTags Tags() const { return {}; }
    // A movie's first audio stream's facts; nothing for an input without
    // sound. Throws Failure for a sound that cannot be read.
    virtual std::optional<SoundInfo> Sound() const { return std::nullopt; }
    // The files the frames of range are read from (none for a picture the
    // tool makes).
    virtual std::vector<std::string> Files(FrameRange range) const = 0;

    // The file, pattern, movie or map as given.
    const std::string& Text() const { return text_; }

protected:
    FrameSource(std::string text, const char* role) : text_(std::move(text)), role_(role) {}

    // Whether a picture of width × height is the size wanted.
    static bool Fits(int width, int height, const FrameWant& want);
    // picture at want's size: itself when it has it, else fitted, and said
    // so on stderr the first time.
    std::shared_ptr<const Picture> Sized(std::shared_ptr<const Picture> picture, std::int32_t frame,
                                         const FrameWant& want);
    // picture in the host's form at want's size and depth.
    hostsim::Image HostFormOf(std::shared_ptr<const Picture> picture, std::int32_t frame,
                              const FrameWant& want);

    const char* Role() const { return role_; }

private:
    std::string text_;
    const char* role_;
    std::atomic<bool> told_{false};
};

// What a single picture keeps of itself in the forms frames want: each
// made once by make() (which returns it shared), under a lock.
template <class Value>
class OncePerWant {
public:
    template <class Make>
    std::shared_ptr<const Value> Get(int width, int height, bool deep, Make make) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<const Value>& held = held_[{width, height, deep}];
        if (!held) {
            held = make();
        }
        return held;
    }

private:
    std::mutex mutex_;
    std::map<std::tuple<int, int, bool>, std::shared_ptr<const Value>> held_;
};

// What every kind of input may need to open.
struct SourceRequest {
    std::string text;
    const char* role = "layer";  // as messages name the input
    bool patternsAllowed = false;
    bool mapsAllowed = false;
    std::int32_t start = 0;
    // The frame of the output at which input frame `start` shows; before
    // it the input is not read.
    std::int32_t delay = 0;
    SizeLimit limit;
    int width = 0, height = 0;  // of a built-in map
};

// inner shown from output frame `delay` on: frame k of it is inner's
// frame k - delay. inner itself when delay is 0.
std::unique_ptr<FrameSource> Delayed(std::unique_ptr<FrameSource> inner, std::int32_t delay);

// The input `request.text` names: a movie (by its extension), a built-in
// map where maps are allowed, a pattern where patterns are allowed and
// the text has a placeholder, else an image file, whose header is read now.
std::unique_ptr<FrameSource> OpenSource(const SourceRequest& request);

}  // namespace mvs::cli
