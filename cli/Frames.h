#pragma once
// The road every frame travels, with several frames in flight at once:
// its inputs read, the render through the host stand-in, the composite,
// and the sink.

#include <memory>
#include <optional>
#include <string>

#include "cli/FrameSink.h"
#include "cli/FrameSource.h"
#include "cli/Jobs.h"
#include "hostsim/Host.h"
#include "hostsim/LoadedEffect.h"

namespace mvs::cli {

enum class GradientKind { Self, None, Picture };

struct FramePlan {
    std::unique_ptr<FrameSource> layer;
    GradientKind gradientKind = GradientKind::Self;
    std::unique_ptr<FrameSource> gradient;    // for GradientKind::Picture
    std::unique_ptr<FrameSource> background;  // --over
    FrameSink* sink = nullptr;
    FrameRange range{0, 0};
    bool deep = false;
    FitMode fit = FitMode::Stretch;
    Fraction fps{24, 1};  // time = frame × den, step den, scale num
    Fraction downsampleX, downsampleY, pixelAspect;
    int jobs = 1;
    bool progress = false;  // draw a bar on stderr
    // Set: the sink cannot hold alpha, so frames are flattened over it.
    std::optional<Colour> flatten;
    // Set in an edit, with a background: only these frames are rendered;
    // those before are the layer's own pixels, those after the background's.
    std::optional<FrameRange> wiped;
};

// The frames of plan.range that `source` (one of the plan's) is read at:
// every one, but in an edit the layer's only up to the end of the wipe,
// the gradient's only during it and the background's from its start.
// Nothing when it is read at none.
std::optional<FrameRange> FramesRead(const FramePlan& plan, const FrameSource* source);

// Throws Failure before anything is written when one of the files the
// plan's sink would write is one of its input files, by any path: the same
// device and inode.
void RefuseToOverwriteInputs(const FramePlan& plan);

// Renders every frame of plan.range into the sink; throws Failure for the
// first frame that fails, after the frames in flight have finished (and
// abandons the sink).
void RenderFrames(const hostsim::LoadedEffect& effect, const FramePlan& plan);

}  // namespace mvs::cli
