#pragma once
// Frames written as image files, each atomically, a strip of rows at a
// time: one file named as given, or (PatternSink.cpp) one a frame.

#include <string>

#include "cli/FrameSink.h"

namespace mvs::cli {

class ImageSink : public FrameSink {
public:
    explicit ImageSink(const SinkRequest& request)
        : text_(request.text), write_(request.write), overwrite_(request.overwrite) {}

    void CheckWritable(FrameRange frames) const override;
    void Open(const SinkFrames& frames) override { write_.threads = frames.threads; }
    bool HoldsAlpha() const override;
    std::string Describe() const override;
    std::string Summary() const override { return text_; }
    std::vector<std::string> Files(FrameRange range) const override;
    void Write(std::int32_t frame, const FrameStrips& strips) override;

protected:
    // The file frame k is written to.
    virtual std::string PathAt(std::int32_t /*frame*/) const { return text_; }

private:
    std::string text_;
    WriteSettings write_;
    bool overwrite_;
};

}  // namespace mvs::cli
