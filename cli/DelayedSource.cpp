// An input that shows later in the output than it begins: frame k of the
// output is its frame k - delay. An edit's second clip and its gradient
// start where the transition does.

#include "cli/FrameSource.h"

namespace mvs::cli {
namespace {

// Frame numbers and ranges are moved into inner_'s own count by Own before they are handed on; the
// remaining calls pass straight through, except FramesAvailable, which moves the other way. With a
// delay of 40, output frame 47 asks inner_ for frame 7. Output frame 39 asks for frame -1, since
// nothing here stops a request before the delay.
class DelayedSource final : public FrameSource {
public:
    // The base class is initialised before the members, so inner->Text() is read while inner still
    // owns the source; the move into inner_ comes after it.
    DelayedSource(std::unique_ptr<FrameSource> inner, std::int32_t delay)
        : FrameSource(inner->Text(), "input"), inner_(std::move(inner)), delay_(delay) {}

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        return inner_->HostAt(Own(frame), want);
    }
    std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) override {
        return inner_->PictureAt(Own(frame), want);
    }
    PictureRows RowsAt(std::int32_t frame, const FrameWant& want) override {
        return inner_->RowsAt(Own(frame), want);
    }
    // Just the first frame is shifted; ahead goes on as given.
    void Begin(std::int32_t first, int ahead) override { inner_->Begin(Own(first), ahead); }
    void Prepare(const FrameWant& want) override { inner_->Prepare(want); }
    void Conform(Fraction rate) override { inner_->Conform(rate); }
    void CheckFrames(FrameRange range) const override { inner_->CheckFrames(Own(range)); }
    void CheckOneSize(FrameRange range) const override { inner_->CheckOneSize(Own(range)); }
    std::string NameAt(std::int32_t frame) const override { return inner_->NameAt(Own(frame)); }
    std::pair<int, int> SizeAt(std::int32_t frame) const override {
        return inner_->SizeAt(Own(frame));
    }
    bool DeepAt(std::int32_t frame) const override { return inner_->DeepAt(Own(frame)); }
    bool PerFrame() const override { return inner_->PerFrame(); }
    // The output frames it reaches.
    std::int32_t FramesAvailable() const override { return inner_->FramesAvailable() + delay_; }
    std::optional<Fraction> Rate() const override { return inner_->Rate(); }
    std::optional<SoundInfo> Sound() const override { return inner_->Sound(); }
    std::vector<std::string> Files(FrameRange range) const override {
        return inner_->Files(Own(range));
    }

private:
    std::int32_t Own(std::int32_t frame) const { return frame - delay_; }
    // Both ends move by the same amount, so a range keeps its length.
    FrameRange Own(FrameRange range) const { return {Own(range.first), Own(range.last)}; }

    std::unique_ptr<FrameSource> inner_;
    std::int32_t delay_;
};

}  // namespace

std::unique_ptr<FrameSource> Delayed(std::unique_ptr<FrameSource> inner, std::int32_t delay) {
    // Without a delay the source itself goes back to the caller, with no wrapper around it.
    if (delay == 0) {
        return inner;
    }
    return std::make_unique<DelayedSource>(std::move(inner), delay);
}

}  // namespace mvs::cli
