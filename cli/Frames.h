#pragma once
// Rendering frames: the inputs of each frame, the render through the host
// stand-in, conversion, optional compositing and the atomic write, with
// several frames in flight at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/ImageFiles.h"
#include "cli/Options.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// One input of the frames: the same picture for every frame, or one file
// per frame from a pattern.
class FrameSource {
public:
    // A file, or a pattern when patterns are allowed and text has a '%'.
    // A single file is read now.
    static FrameSource Open(const std::string& text, bool patternsAllowed);
    static FrameSource Picture(LoadedImage picture, std::string name);

    std::shared_ptr<const LoadedImage> At(std::int32_t frame) const;
    std::string NameAt(std::int32_t frame) const;
    bool PerFrame() const { return pattern_.has_value(); }
    // Throws Failure naming the first file of frames first..last that is missing.
    void CheckFiles(FrameRange range, const char* role) const;

private:
    std::optional<FramePattern> pattern_;
    std::shared_ptr<const LoadedImage> picture_;
    std::string name_;
};

enum class GradientKind { Self, None, Picture };

struct FramePlan {
    FrameSource layer;
    GradientKind gradientKind = GradientKind::Self;
    std::optional<FrameSource> gradient;    // for GradientKind::Picture
    std::optional<FrameSource> background;  // --over
    std::function<std::string(std::int32_t)> outPath;
    FrameRange range{0, 0};
    bool deep = false;
    FitMode fit = FitMode::Stretch;
    Fraction fps{24, 1};  // time = frame × den, step den, scale num
    Fraction downsampleX, downsampleY, pixelAspect;
    int jobs = 1;
    bool progress = false;  // draw a bar on stderr
    // Called with every written frame (straight R, G, B, A), from any thread.
    std::function<void(std::int32_t, const OIIO::ImageBuf&)> written;
};

// Renders and writes every frame of plan.range; throws Failure for the
// first frame that fails, after the frames in flight have finished.
void RenderFrames(hostsim::Host& host, const FramePlan& plan);

}  // namespace mvs::cli
