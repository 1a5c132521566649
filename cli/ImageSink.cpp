/*
 * Checks, lists and writes frame files, taking each path from the virtual PathAt, so an override
 * redirects all three together.
 */
#include "cli/ImageSink.h"

#include <filesystem>

namespace mvs::cli {

void ImageSink::CheckWritable(FrameRange frames) const {
    // Only the first path is probed here; SaveByStrips checks each one again when writing.
    mvs::cli::CheckWritable(PathAt(frames.first));
    if (!overwrite_) {
        RefuseExisting(Files(frames));
    }
}

bool ImageSink::HoldsAlpha() const {
    return FormatHoldsAlpha(PathAt(0));
}

std::string ImageSink::Describe() const {
    return std::filesystem::path(text_).extension().string();
}

std::vector<std::string> ImageSink::Files(FrameRange range) const {
    std::vector<std::string> files;
    // Both ends count: 3..5 gives three entries, and first above last gives none.
    for (std::int32_t frame = range.first; frame <= range.last; ++frame) {
        files.push_back(PathAt(frame));
    }
    return files;
}

void ImageSink::Write(std::int32_t frame, const FrameStrips& strips) {
    SaveByStrips(PathAt(frame), strips.header, write_, strips.rows);
}

}  // namespace mvs::cli
