#pragma once
// Rendering frames: the inputs of each frame, the render through the host
// stand-in, conversion, optional compositing and the atomic write, with
// several frames in flight at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "cli/ImageFiles.h"
#include "cli/Options.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// One input of the frames: the same picture for every frame, or one file
// per frame from a pattern. A single picture is read once per depth and
// size it is asked for and shared by every frame; a pattern's files are
// read as their frames need them.
class FrameSource {
public:
    // A file, or a pattern when patterns are allowed and text has a '%'.
    // A single file's header is read now, so a bad file fails early.
    static FrameSource Open(const std::string& text, bool patternsAllowed,
                            const SizeLimit& limit = {});
    static FrameSource Picture(LoadedImage picture, std::string name);

    // Frame's picture at its own size, in a render of the given depth.
    std::shared_ptr<const hostsim::Image> Host(std::int32_t frame, bool deep) const;
    // Frame's picture as straight R, G, B, A (see LoadedImage).
    std::shared_ptr<const LoadedImage> Rgba(std::int32_t frame) const;
    // A single picture's header; null for a pattern.
    const ImageHeader* Header() const { return pattern_ ? nullptr : &cache_->header; }
    // Whether frame's file has more than 8 bits per channel.
    bool DeepAt(std::int32_t frame) const;

    std::string NameAt(std::int32_t frame) const;
    bool PerFrame() const { return pattern_.has_value(); }
    // Whether the frames come from files (not a picture the tool made).
    bool FromFiles() const { return !made_; }
    // Throws Failure naming the first file of frames first..last that is
    // missing or not a readable file.
    void CheckFiles(FrameRange range, const char* role) const;

    // What the frames share of a single picture: its conversions, by key.
    struct Cache {
        std::mutex mutex;
        ImageHeader header;
        std::shared_ptr<const LoadedImage> rgba;
        std::map<bool, std::shared_ptr<const hostsim::Image>> hostByDepth;
    };

private:
    std::optional<FramePattern> pattern_;
    std::string name_;
    SizeLimit limit_;
    bool made_ = false;
    std::shared_ptr<Cache> cache_;  // single pictures only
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
    WriteSettings write;
    int jobs = 1;
    bool progress = false;  // draw a bar on stderr
    // Called with every written frame (straight R, G, B, A), from any thread.
    std::function<void(std::int32_t, const OIIO::ImageBuf&)> written;
};

// Throws Failure before anything is written when one of the files the plan
// (or `alsoWritten`) would write is one of its input files, by any path:
// the same device and inode.
void RefuseToOverwriteInputs(const FramePlan& plan, const std::vector<std::string>& alsoWritten);

// Renders and writes every frame of plan.range; throws Failure for the
// first frame that fails, after the frames in flight have finished.
void RenderFrames(hostsim::Host& host, const FramePlan& plan);

}  // namespace mvs::cli
