// One frame of a movie a frame, decoded in order a few ahead.

#include <algorithm>
#include <climits>
#include <iostream>

#include "cli/FrameHeap.h"
#include "cli/FrameSource.h"
#include "cli/Movies.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// The constructor probes the movie but starts no decoding; Begin, or the first Take, does. Conform
// has to come before that, because Begin fixes whether the reader gets a map by time, while Place
// looks at rate_ on each call, and the two must agree on what a place means.
class MovieSource final : public FrameSource {
public:
    explicit MovieSource(const SourceRequest& request)
        : FrameSource(request.text, request.role),
          info_(ProbeMovie(request.text, request.limit)),
          start_(request.start) {
        ShareOneHeap();
        DeclineHugePages();
    }

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        return std::make_shared<const hostsim::Image>(HostFormOf(Take(frame), frame, want));
    }

    std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) override {
        return Sized(Take(frame), frame, want);
    }

    // Without a rate the map stays empty and places are the movie's own frame numbers. With one,
    // places are output frames and the map turns each into the movie's frame by its timestamp.
    void Begin(std::int32_t first, int ahead) override {
        FrameMap map;
        if (rate_) {
            map = [this](std::int64_t place) {
                return FrameAtOutput(info_.times, start_, *rate_, place);
            };
        }
        reader_ = std::make_unique<MovieReader>(Text(), info_, Place(first), ahead, map);
    }

    // Another rate than the output's, or frames that come unevenly: read by
    // time, as an editor conforms a clip.
    void Conform(Fraction rate) override {
        // Rates are compared by numerator and denominator, not by their quotient.
        const bool sameRate = info_.rate.num == rate.num && info_.rate.den == rate.den;
        const bool steady = Steady(info_.times);
        const bool already = rate_ && rate_->num == rate.num && rate_->den == rate.den;
        // Frames stay taken by number when there are no timestamps to go by, when the movie
        // already runs evenly at the output's rate, or when this rate is set already, which also
        // keeps the notice from being printed twice. A start outside the movie stays by number
        // too, so CheckFrames judges it against the movie's frame count.
        if (info_.times.starts.empty() || (sameRate && steady) || already || start_ < 0 ||
            start_ >= info_.frames) {
            return;
        }
        rate_ = rate;
        std::cerr << Format(
            steady ? "morvenshutter: {} runs at {} fps; its frames are taken by time at {} fps\n"
                   : "morvenshutter: {} has a variable frame rate (about {} fps); its frames are "
                     "taken by their timestamps at {} fps\n",
            Text(), RateText(info_.rate), RateText(rate));
    }

    // The frames of the sequence the movie has, after --start.
    void CheckFrames(FrameRange range) const override {
        if (rate_) {
            // By time, the range counts output frames from the start on, so it is held against
            // FramesAvailable and not info_.frames.
            if (range.first < 0 || range.last >= FramesAvailable()) {
                throw Failure(Format(
                    "cannot read {} ({} of frame {}): from frame {} on, the movie has {} frames "
                    "at {} fps",
                    Text(), Role(), range.first < 0 ? range.first : range.last, start_,
                    FramesAvailable(), RateText(*rate_)));
            }
            return;
        }
        const std::int64_t available = info_.frames - start_;
        // Widened before adding, so the sum cannot overflow. A negative start passes if the range
        // makes up for it: --start -5 with first frame 5 reads frame 0.
        if (start_ + static_cast<std::int64_t>(range.first) < 0) {
            throw Failure(
                Format("cannot read {} ({} of frame {}): --start {} is before its first "
                       "frame",
                       Text(), Role(), range.first, start_));
        }
        if (available <= range.last) {
            // The first frame that cannot be read. With 100 frames and --start 90, 10 are
            // available: range 0 to 11 reports movie frame 100, range 20 to 30 reports 110.
            const std::int64_t missing = std::max<std::int64_t>(range.first, available);
            throw Failure(
                Format("cannot read frame {} of {} ({} of frame {}): the movie has {} "
                       "frames",
                       start_ + missing, Text(), Role(), missing, info_.frames));
        }
    }

    std::string NameAt(std::int32_t frame) const override {
        return Format("{} frame {}", Text(),
                      rate_ ? FrameAtOutput(info_.times, start_, *rate_, frame)
                            : start_ + static_cast<std::int64_t>(frame));
    }
    std::pair<int, int> SizeAt(std::int32_t) const override { return {info_.width, info_.height}; }
    bool DeepAt(std::int32_t) const override { return info_.deep; }
    bool PerFrame() const override { return true; }
    std::int32_t FramesAvailable() const override {
        const std::int64_t frames =
            rate_ ? OutputFrames(info_.times, start_, *rate_) : info_.frames - start_;
        // A start past the end gives a negative count, which becomes 0: 100 frames from --start
        // 120 is -20.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, INT32_MAX));
    }
    std::optional<Fraction> Rate() const override { return info_.rate; }
    PictureTags Tags() const override { return info_.tags; }
    std::optional<SoundInfo> Sound() const override {
        // Unreadable sound fails here, when sound is asked for, and not in the probe, so the
        // pictures can still be used without it.
        if (!info_.soundFailure.empty()) {
            throw Failure(info_.soundFailure);
        }
        return info_.sound;
    }
    // Every frame is in the one file.
    std::vector<std::string> Files(FrameRange) const override { return {Text()}; }

private:
    std::shared_ptr<const Picture> Take(std::int32_t frame) {
        // Unless Begin was called, the reader starts at the first frame asked for, with one frame
        // ahead.
        if (!reader_) {
            Begin(frame, 1);
        }
        const std::shared_ptr<const LoadedImage> taken = reader_->Take(Place(frame));
        // The picture, sharing the taken frame's ownership.
        return {taken, &taken->rgba};
    }

    // The reader's place of frame k: the movie's frame --start + k, or
    // read by time the output's frame k itself.
    std::int64_t Place(std::int32_t frame) const {
        return rate_ ? frame : start_ + static_cast<std::int64_t>(frame);
    }

    MovieInfo info_;
    std::int32_t start_;
    std::optional<Fraction> rate_;  // set: read by time at this rate
    // Declared last and so destroyed first, before the members its map reads through this.
    std::unique_ptr<MovieReader> reader_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenMovieSource(const SourceRequest& request) {
    return std::make_unique<MovieSource>(request);
}

}  // namespace mvs::cli
