// One image file a frame, named by a pattern.

#include <climits>
#include <filesystem>

#include "cli/FramePattern.h"
#include "cli/FrameSource.h"
#include "cli/ImageReading.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Serves the frames of a sequence from numbered image files, with frame 0 standing for the file
// numbered start_. Paths come from NameAt; a request for pixels then either hands the file to a
// direct reader, when its size already fits, or loads it whole and has it brought to the wanted
// form. Nothing is cached, so sizes and depths are read from the file's header again at each call.
// The fields are set once by the constructor, and limit_ goes along with each read of a header or
// of pixels.
class PatternSource final : public FrameSource {
public:
    explicit PatternSource(const SourceRequest& request)
        : FrameSource(request.text, request.role),
          pattern_(request.text),
          start_(request.start),
          limit_(request.limit) {}

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        const std::string file = NameAt(frame);
        // A file of the size wanted is read straight into the host's form.
        if ((want.width == 0 && want.height == 0) ||
            SizeAt(frame) == std::pair{want.width, want.height}) {
            // A want of 0 by 0 asks for no particular size, and testing it first spares the header
            // read in SizeAt.
            return std::make_shared<const hostsim::Image>(ReadHostImage(file, want.deep, limit_));
        }
        return std::make_shared<const hostsim::Image>(HostFormOf(Read(file), frame, want));
    }

    std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) override {
        return Sized(Read(NameAt(frame)), frame, want);
    }

    PictureRows RowsAt(std::int32_t frame, const FrameWant& want) override {
        if ((want.width == 0 && want.height == 0) ||
            SizeAt(frame) == std::pair{want.width, want.height}) {
            // The file's own rows will do only when no resizing is needed; otherwise the base
            // class takes over.
            return OpenImageRows(NameAt(frame), limit_);
        }
        return FrameSource::RowsAt(frame, want);
    }

    void CheckFrames(FrameRange range) const override {
        // range.last is included, so a range of one frame has first equal to last.
        for (std::int32_t frame = range.first; frame <= range.last; ++frame) {
            CheckReadableFile(NameAt(frame), Format(" ({} of frame {})", Role(), frame));
        }
    }

    void CheckOneSize(FrameRange range) const override {
        // The first frame sets the size, and the first one to differ from it is named in the error
        // beside it.
        const auto size = SizeAt(range.first);
        for (std::int32_t frame = range.first + 1; frame <= range.last; ++frame) {
            const auto other = SizeAt(frame);
            if (other != size) {
                throw Failure(
                    Format("{} {} is {}x{}, but {} is {}x{}: every frame of a {} must have one "
                           "size",
                           Role(), NameAt(frame), other.first, other.second, NameAt(range.first),
                           size.first, size.second, Role()));
            }
        }
    }

    std::string NameAt(std::int32_t frame) const override {
        // Widened before the addition, so start_ 2147483647 with frame 1 gives 2147483648 instead
        // of overflowing.
        return pattern_.At(std::int64_t{start_} + frame);
    }
    std::pair<int, int> SizeAt(std::int32_t frame) const override {
        const ImageHeader header = ReadHeader(NameAt(frame), limit_);
        return {header.width, header.height};
    }
    bool DeepAt(std::int32_t frame) const override {
        return ReadHeader(NameAt(frame), limit_).deepFile;
    }
    bool PerFrame() const override { return true; }
    // The files up to the first missing one.
    std::int32_t FramesAvailable() const override {
        std::error_code error;
        std::int32_t frames = 0;
        // A gap ends the count: with start_ 5 and files 5, 6 and 8 the result is 2. Passing error
        // makes a failed lookup end it too, instead of throwing.
        while (frames < INT32_MAX && std::filesystem::is_regular_file(NameAt(frames), error)) {
            ++frames;
        }
        return frames;
    }
    std::vector<std::string> Files(FrameRange range) const override {
        std::vector<std::string> files;
        for (std::int32_t frame = range.first; frame <= range.last; ++frame) {
            files.push_back(NameAt(frame));
        }
        return files;
    }

private:
    std::shared_ptr<const Picture> Read(const std::string& file) const {
        return std::make_shared<const Picture>(LoadImage(file, limit_).rgba);
    }

    FramePattern pattern_;
    std::int32_t start_;
    SizeLimit limit_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenPatternSource(const SourceRequest& request) {
    return std::make_unique<PatternSource>(request);
}

}  // namespace mvs::cli
