// One frame of a movie a frame, decoded in order a few ahead.

#include <algorithm>
#include <climits>

#include "cli/FrameHeap.h"
#include "cli/FrameSource.h"
#include "cli/Movies.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

class MovieSource final : public FrameSource {
public:
    explicit MovieSource(const SourceRequest& request)
        : FrameSource(request.text, request.role),
          info_(ProbeMovie(request.text, request.limit)),
          start_(request.start) {
        ShareOneHeap();
    }

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        return std::make_shared<const hostsim::Image>(HostFormOf(Take(frame), frame, want));
    }

    std::shared_ptr<const OIIO::ImageBuf> PictureAt(std::int32_t frame,
                                                    const FrameWant& want) override {
        return Sized(Take(frame), frame, want);
    }

    void Begin(std::int32_t first, int ahead) override {
        reader_ = std::make_unique<MovieReader>(Text(), info_,
                                                start_ + static_cast<std::int64_t>(first), ahead);
    }

    // The frames of the sequence the movie has, after --start.
    void CheckFrames(FrameRange range) const override {
        const std::int64_t available = info_.frames - start_;
        if (start_ + static_cast<std::int64_t>(range.first) < 0) {
            throw Failure(
                Format("cannot read {} ({} of frame {}): --start {} is before its first "
                       "frame",
                       Text(), Role(), range.first, start_));
        }
        if (available <= range.last) {
            const std::int64_t missing = std::max<std::int64_t>(range.first, available);
            throw Failure(
                Format("cannot read frame {} of {} ({} of frame {}): the movie has {} "
                       "frames",
                       start_ + missing, Text(), Role(), missing, info_.frames));
        }
    }

    std::string NameAt(std::int32_t frame) const override {
        return Format("{} frame {}", Text(), start_ + static_cast<std::int64_t>(frame));
    }
    std::pair<int, int> SizeAt(std::int32_t) const override { return {info_.width, info_.height}; }
    bool DeepAt(std::int32_t) const override { return info_.deep; }
    bool PerFrame() const override { return true; }
    std::int32_t FramesAvailable() const override {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(info_.frames - start_, 0, INT32_MAX));
    }
    std::optional<Fraction> Rate() const override { return info_.rate; }
    // Every frame is in the one file.
    std::vector<std::string> Files(FrameRange) const override { return {Text()}; }

private:
    std::shared_ptr<const OIIO::ImageBuf> Take(std::int32_t frame) {
        if (!reader_) {
            Begin(frame, 1);
        }
        const std::shared_ptr<const LoadedImage> taken =
            reader_->Take(start_ + static_cast<std::int64_t>(frame));
        // The picture, sharing the taken frame's ownership.
        return {taken, &taken->rgba};
    }

    MovieInfo info_;
    std::int32_t start_;
    std::unique_ptr<MovieReader> reader_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenMovieSource(const SourceRequest& request) {
    return std::make_unique<MovieSource>(request);
}

}  // namespace mvs::cli
