// Frames encoded into one movie, in frame order.

#include "cli/FrameHeap.h"
#include "cli/FrameSink.h"
#include "cli/Movies.h"
#include "cli/PictureMath.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Jobs a movie's encoder needs: a 3840x2160 frame's conversions on its job
// (two pictures to R, G, B, A and one back, about 50 ms) and its render on
// a share of the cores, six at once, outpace the encoders at that size;
// each job more holds another frame's pictures and leaves the render
// fewer threads.
constexpr int kMovieJobs = 6;

class MovieSink final : public FrameSink {
public:
    explicit MovieSink(const SinkRequest& request)
        : text_(request.text), encode_(request.encode), overwrite_(request.overwrite) {
        ShareOneHeap();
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
            frames.ahead, MovieChunk{frames.first, frames.sequenceFrames}, frames.sound);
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
        Picture whole = strips.rows(0, strips.header.height);
        // An over in floats gives floats; the encoder takes the render's depth.
        if (whole.Type() != strips.header.type) {
            whole = Converted(whole, strips.header.type);
        }
        try {
            writer_->Push(frame - first_, std::move(whole));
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
