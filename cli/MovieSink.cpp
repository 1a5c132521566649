// Frames encoded into one movie, in frame order.

#include <algorithm>

#include "cli/FrameHeap.h"
#include "cli/FrameSink.h"
#include "cli/Movies.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Jobs a movie's encoder needs, and the frames it may have ready past the
// one it encodes next. The encoders that set the pace keep a frame a
// thread of their own in flight, so a few frames ready beside them keep
// them fed: three jobs (the cores shared out among their renders) outpace
// them at 1920x1080 and at 3840x2160, H.264 and ProRes alike, and every
// frame more in flight holds its pictures (at 3840x2160 a ProRes frame
// ready to encode is 66 MB) and so raises the run's peak memory above the
// codecs' own.
constexpr int kMovieJobs = 3;
constexpr int kReadyFrames = 3;

class MovieSink final : public FrameSink {
public:
    explicit MovieSink(const SinkRequest& request)
        : text_(request.text), encode_(request.encode), overwrite_(request.overwrite) {
        ShareOneHeap();
        DeclineHugePages();
    }

    void CheckWritable(FrameRange) const override {
        if (!overwrite_) {
            RefuseExisting({text_});
        }
    }

    void Open(const SinkFrames& frames) override {
        EncodeOptions encode = encode_;
        encode.frames = frames.count;
        writer_ = std::make_unique<MovieWriter>(
            text_, frames.width, frames.height, frames.deep, frames.fps, frames.tags, encode,
            std::min(frames.ahead, kReadyFrames), MovieChunk{frames.first, frames.sequenceFrames},
            frames.sound);
        first_ = frames.first;
    }

    int MostJobs() const override { return kMovieJobs; }
    bool HoldsAlpha() const override { return writer_->HoldsAlpha(); }
    bool HoldsSound() const override { return true; }
    // The encoder takes four channels whatever it keeps of them.
    bool TakesFourChannels() const override { return true; }
    std::string Describe() const override { return writer_->Describe(); }
    std::string Summary() const override {
        const std::string sound = writer_->DescribeSound();
        return Format("{} ({}{}{})", text_, Describe(), sound.empty() ? "" : ", ", sound);
    }
    std::vector<std::string> Files(FrameRange) const override { return {text_}; }

    void Admit(std::int32_t frame) override {
        try {
            writer_->WaitForRoom(frame - first_);
        } catch (const MovieAbandoned& abandoned) {
            throw SinkAbandoned(abandoned.what());
        }
    }

    void Write(std::int32_t frame, const FrameStrips& strips) override {
        try {
            writer_->Push(frame - first_, strips);
        } catch (const MovieAbandoned& abandoned) {
            throw SinkAbandoned(abandoned.what());
        }
    }

    void Finish() override { writer_->Finish(); }
    void Abandon() override {
        if (writer_) {
            writer_->Abandon();
        }
    }

private:
    std::string text_;
    EncodeOptions encode_;
    bool overwrite_;
    std::unique_ptr<MovieWriter> writer_;
    std::int32_t first_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenMovieSink(const SinkRequest& request) {
    return std::make_unique<MovieSink>(request);
}

}  // namespace mvs::cli
