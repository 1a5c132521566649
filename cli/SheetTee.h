#pragma once
// The contact sheet's tee: passes every frame on to the sink behind it and
// keeps a thumbnail of it, so a long sequence never holds its frames.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cli/Picture.h"

#include "cli/FrameSink.h"

namespace mvs::cli {

class SheetTee final : public FrameSink {
public:
    // Thumbnails keep the aspect ratio of frames of layerWidth × layerHeight.
    SheetTee(std::unique_ptr<FrameSink> inner, std::string sheetPath, int layerWidth,
             int layerHeight);

    void CheckWritable(FrameRange frames) const override { inner_->CheckWritable(frames); }
    void Open(const SinkFrames& frames) override { inner_->Open(frames); }
    int MostJobs() const override { return inner_->MostJobs(); }
    bool HoldsAlpha() const override { return inner_->HoldsAlpha(); }
    bool HoldsSound() const override { return inner_->HoldsSound(); }
    bool TakesFourChannels() const override { return inner_->TakesFourChannels(); }
    std::string Describe() const override { return inner_->Describe(); }
    std::string Summary() const override { return inner_->Summary(); }
    // The sink's files, then the sheet's.
    std::vector<std::string> Files(FrameRange range) const override;
    std::string LeftBeyond(std::int32_t frames) const override {
        return inner_->LeftBeyond(frames);
    }
    void Admit(std::int32_t frame) override { inner_->Admit(frame); }
    void Write(std::int32_t frame, const FrameStrips& strips) override;
    void Finish() override { inner_->Finish(); }
    void Abandon() override { inner_->Abandon(); }

    // Tiles the thumbnails in frame order, up to six a row for `frames`
    // frames, and writes the sheet (8 bits). Throws Failure.
    void SaveSheet(int frames);

private:
    std::unique_ptr<FrameSink> inner_;
    std::string path_;
    int thumbHeight_;
    std::mutex mutex_;
    std::map<std::int32_t, Picture> thumbs_;
};

}  // namespace mvs::cli
