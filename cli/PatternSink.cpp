// One image file a frame, named by a pattern from --out-start on.

#include <algorithm>
#include <filesystem>

#include "cli/FramePattern.h"
#include "cli/ImageSink.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

class PatternSink final : public ImageSink {
public:
    explicit PatternSink(const SinkRequest& request)
        : ImageSink(request), pattern_(request.text), outStart_(request.outStart) {}

    // Found by listing the directory, not by trying names: an earlier run
    // may have had any length, and its frames any gaps.
    std::string LeftBeyond(std::int32_t frames) const override {
        const fs::path whole(pattern_.Text());
        const std::string name = whole.filename().string();
        if (!FramePattern::Looks(name)) {
            return {};  // the number names directories: one listing does not find them
        }
        const FramePattern names(name);
        const std::int64_t last = std::int64_t{outStart_} + frames - 1;
        std::int64_t count = 0, lowest = 0, highest = 0;
        std::error_code error;
        const fs::path directory = whole.has_parent_path() ? whole.parent_path() : fs::path(".");
        for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::optional<std::int64_t> frame =
                names.FrameOf(entry->path().filename().string());
            if (frame && *frame > last) {
                lowest = count == 0 ? *frame : std::min(lowest, *frame);
                highest = count == 0 ? *frame : std::max(highest, *frame);
                ++count;
            }
        }
        if (count == 0) {
            return {};
        }
        const std::string files =
            count == 1 ? pattern_.At(lowest)
                       : Format("{} to {}", pattern_.At(lowest), pattern_.At(highest));
        return Format("{} of {} from an earlier run {} beyond frame {} ({})",
                      Counted(count, "frame"), pattern_.Text(), count == 1 ? "remains" : "remain",
                      last, files);
    }

protected:
    std::string PathAt(std::int32_t frame) const override {
        return pattern_.At(std::int64_t{outStart_} + frame);
    }

private:
    FramePattern pattern_;
    std::int32_t outStart_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenPatternSink(const SinkRequest& request) {
    return std::make_unique<PatternSink>(request);
}

}  // namespace mvs::cli
