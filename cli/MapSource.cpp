// A built-in map, drawn once at the layer's size, for every frame.

#include <thread>

#include "cli/FrameSource.h"
#include "cli/Maps.h"

namespace mvs::cli {
namespace {

// The map is drawn in the constructor, so a text that Parse refuses throws when the source is
// opened and not at some later frame.
class MapSource final : public FrameSource {
public:
    explicit MapSource(const SourceRequest& request)
        : FrameSource(request.text, request.role),
          map_(std::make_shared<const Picture>(
              DrawMap(request.text, request.width, request.height,
                      static_cast<int>(std::thread::hardware_concurrency())))) {}

    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame,
                                                 const FrameWant& want) override {
        // The frame is no part of the key: the map looks the same at every frame, so frames that
        // want the same size and depth share one entry.
        return hosts_.Get(want.width, want.height, want.deep, [&] {
            return std::make_shared<const hostsim::Image>(HostFormOf(map_, frame, want));
        });
    }

    // Any frame number would do here, as HostAt's key ignores it; the call is made for the entry
    // in hosts_ and its result is dropped.
    void Prepare(const FrameWant& want) override { HostAt(0, want); }

    std::shared_ptr<const Picture> PictureAt(std::int32_t frame, const FrameWant& want) override {
        return Sized(map_, frame, want);
    }

    std::pair<int, int> SizeAt(std::int32_t) const override {
        return {map_->Width(), map_->Height()};
    }
    // Maps are drawn in 16 bits.
    bool DeepAt(std::int32_t) const override { return true; }
    // The map comes from its text alone, so there is no file to name.
    std::vector<std::string> Files(FrameRange) const override { return {}; }

private:
    std::shared_ptr<const Picture> map_;
    OncePerWant<hostsim::Image> hosts_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenMapSource(const SourceRequest& request) {
    return std::make_unique<MapSource>(request);
}

}  // namespace mvs::cli
