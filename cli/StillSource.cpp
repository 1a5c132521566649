// One image file for every frame.

#include "cli/FrameSource.h"
#include "cli/ImageReading.h"

namespace mvs::cli {
namespace {

// The header is read in the constructor, so SizeAt() and DeepAt() answer without decoding pixels.
// The pixels are read only by the makers handed to hosts_ and pictures_.
class StillSource final : public FrameSource {
public:
    explicit StillSource(const SourceRequest& request)
        : FrameSource(request.text, request.role),
          limit_(request.limit),
          header_(ReadHeader(request.text, request.limit)) {}

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        // Settled before the lookup, so a want of 0x0 and one spelling out the file's own 64x48
        // use the same key. The frame is not in the key, since one image serves them all.
        const auto [width, height] = WantedSize(want);
        return hosts_.Get(width, height, want.deep, [&] {
            // Of its own size, read straight into the host's form: the
            // picture is never held in the file's form as well.
            if (Fits(header_.width, header_.height, want)) {
                return std::make_shared<const hostsim::Image>(
                    ReadHostImage(Text(), want.deep, limit_));
            }
            return std::make_shared<const hostsim::Image>(HostFormOf(Read(), frame, want));
        });
    }

    // Frame 0 will do for any frame, because HostAt() looks up by size and depth alone.
    void Prepare(const FrameWant& want) override { HostAt(0, want); }

    std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) override {
        const auto [width, height] = WantedSize(want);
        // Depth is passed as false whatever the want says, so wants that differ only in depth
        // share a key here, unlike in HostAt().
        return pictures_.Get(width, height, false, [&] { return Sized(Read(), frame, want); });
    }

    std::pair<int, int> SizeAt(std::int32_t) const override {
        return {header_.width, header_.height};
    }
    bool DeepAt(std::int32_t) const override { return header_.deepFile; }
    std::vector<std::string> Files(FrameRange) const override { return {Text()}; }

private:
    // Both sides must be zero to mean the file's own size; any other pair is passed on as written.
    std::pair<int, int> WantedSize(const FrameWant& want) const {
        return want.width == 0 && want.height == 0 ? std::pair{header_.width, header_.height}
                                                   : std::pair{want.width, want.height};
    }
    std::shared_ptr<const Picture> Read() const {
        return std::make_shared<const Picture>(LoadImage(Text(), limit_).rgba);
    }

    SizeLimit limit_;
    ImageHeader header_;
    OncePerWant<hostsim::Image> hosts_;
    OncePerWant<Picture> pictures_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenStillSource(const SourceRequest& request) {
    return std::make_unique<StillSource>(request);
}

}  // namespace mvs::cli
