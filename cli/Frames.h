#pragma once
// Rendering frames: the inputs of each frame, the render through the host
// stand-in, conversion, optional compositing and the atomic write, with
// several frames in flight at once.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/FramePattern.h"
#include "cli/ImageFiles.h"
#include "cli/Jobs.h"
#include "hostsim/Host.h"
#include "hostsim/LoadedEffect.h"

namespace mvs::cli {

class MovieReader;
class MovieWriter;
struct MovieInfo;

// One input of the frames: the same picture for every frame, one file per
// frame from a pattern, or one frame per frame of a movie. Frame k reads
// input frame start + k.
class FrameSource {
public:
    // A movie (by its extension), a pattern when patterns are allowed and
    // text has a placeholder, else an image file, read now.
    static FrameSource Open(const std::string& text, bool patternsAllowed, std::int32_t start,
                            const SizeLimit& limit = {});
    static FrameSource Picture(LoadedImage picture, std::string name);

    // Starts decoding a movie at frame `first`, at most `ahead` frames
    // ahead; does nothing for other sources. Before the first At.
    void Begin(std::int32_t first, int ahead) const;
    // Frame k, each taken once for a movie.
    std::shared_ptr<const LoadedImage> At(std::int32_t frame) const;
    // Frame k in a render of the given depth, at its own size. A single
    // file is read straight into that form once and shared by every frame,
    // never held as a whole picture in the file's form too.
    std::shared_ptr<const hostsim::Image> HostAt(std::int32_t frame, bool deep) const;
    std::string NameAt(std::int32_t frame) const;
    bool PerFrame() const { return pattern_.has_value() || movie_ != nullptr; }
    bool IsMovie() const { return movie_ != nullptr; }
    // Whether the frames come from files or a movie (not a picture the tool made).
    bool FromFiles() const { return !made_; }
    // The file, pattern or movie as given.
    const std::string& Text() const { return name_; }
    // The movie's facts; only for a movie.
    const MovieInfo& Movie() const;
    // Throws Failure naming the first frame of first..last that is missing.
    void CheckFiles(FrameRange range, const char* role) const;
    // How many frames from 0 on there are: a movie's after --start, or the
    // files of a pattern up to the first missing one.
    std::int32_t FramesAvailable() const;
    // Size and depth of frame `frame` from its header, without decoding.
    std::pair<int, int> SizeAt(std::int32_t frame) const;
    bool DeepAt(std::int32_t frame) const;

private:
    struct MovieSlot;
    std::optional<FramePattern> pattern_;
    // A single picture: its header now, its pixels when first asked for.
    struct Single {
        std::mutex mutex;
        ImageHeader header;
        std::shared_ptr<const LoadedImage> rgba;
        std::shared_ptr<const hostsim::Image> host[2];  // by depth: 8, 16
    };
    std::shared_ptr<Single> single_;
    std::shared_ptr<MovieSlot> movie_;
    std::string name_;
    std::int32_t start_ = 0;
    SizeLimit limit_;
    bool made_ = false;
};

enum class GradientKind { Self, None, Picture };

struct FramePlan {
    FrameSource layer;
    GradientKind gradientKind = GradientKind::Self;
    std::optional<FrameSource> gradient;    // for GradientKind::Picture
    std::optional<FrameSource> background;  // --over
    std::function<std::string(std::int32_t)> outPath;
    MovieWriter* movie = nullptr;  // instead of outPath: frames in order from range.first
    FrameRange range{0, 0};
    bool deep = false;
    FitMode fit = FitMode::Stretch;
    Fraction fps{24, 1};  // time = frame × den, step den, scale num
    Fraction downsampleX, downsampleY, pixelAspect;
    WriteSettings write;
    int jobs = 1;
    bool progress = false;  // draw a bar on stderr
    // Set: the output cannot hold alpha, so frames are composited over it.
    std::optional<Colour> flatten;
    // Called with every written frame (straight R, G, B, A), from any thread.
    std::function<void(std::int32_t, const OIIO::ImageBuf&)> written;
};

// Throws Failure before anything is written when one of the files the plan
// (or `alsoWritten`) would write is one of its input files, by any path:
// the same device and inode.
void RefuseToOverwriteInputs(const FramePlan& plan, const std::vector<std::string>& alsoWritten);

// Renders and writes every frame of plan.range; throws Failure for the
// first frame that fails, after the frames in flight have finished.
void RenderFrames(const hostsim::LoadedEffect& effect, const FramePlan& plan);

// Straight-alpha over of two R, G, B, A images of one size, the foreground
// UINT8 or UINT16 and the background of an integer type (brought to the
// foreground's), rounded once: with A = af × max + ab × (max − af),
// alpha = A / max and colour = (cf × af × max + cb × ab × (max − af)) / A.
// Nothing when the background is not of an integer type.
std::optional<OIIO::ImageBuf> OverInIntegers(const OIIO::ImageBuf& foreground,
                                             const OIIO::ImageBuf& background);

// A straight-alpha R, G, B, A image (UINT8 or UINT16, in local memory)
// over an opaque colour, in integers:
// colour = (c × a + under × (max − a) + max / 2) / max. R, G, B of the same
// type, and an opaque A when keepAlphaChannel.
OIIO::ImageBuf OverColour(const OIIO::ImageBuf& rgba, Colour under, bool keepAlphaChannel);

}  // namespace mvs::cli
