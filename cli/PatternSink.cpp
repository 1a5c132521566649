// One image file a frame, named by a pattern from --out-start on.

#include "cli/FramePattern.h"
#include "cli/ImageSink.h"

namespace mvs::cli {
namespace {

class PatternSink final : public ImageSink {
public:
    explicit PatternSink(const SinkRequest& request)
        : ImageSink(request), pattern_(request.text), outStart_(request.outStart) {}

protected:
    std::string PathAt(std::int32_t frame) const override { return pattern_.At(outStart_ + frame); }

private:
    FramePattern pattern_;
    std::int32_t outStart_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenPatternSink(const SinkRequest& request) {
    return std::make_unique<PatternSink>(request);
}

}  // namespace mvs::cli
