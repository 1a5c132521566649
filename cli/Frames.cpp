#include "cli/Frames.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/Pixels.h"
#include "cli/Text.h"
#include "effect/Controls.h"

namespace mvs::cli {
namespace {

// What the frames share about one input that needs fitting: whether the
// user was told, and the fitted picture of a single file by size, so a
// sequence over one map fits it once.
struct FitState {
    std::atomic<bool> told{false};
    std::mutex mutex;
    std::map<std::pair<int, int>, std::shared_ptr<const LoadedImage>> fittedBySize;
};

// A picture at the layer's size: as is when it has it, else fitted, and
// said so on stderr once per role.
std::shared_ptr<const LoadedImage> SizedLike(const FrameSource& source, std::int32_t frame,
                                             const OIIO::ImageSpec& layer, FitMode fit,
                                             const char* role, FitState& state) {
    std::shared_ptr<const LoadedImage> picture = source.At(frame);
    const OIIO::ImageSpec& header = picture->rgba.spec();
    if (header.width == layer.width && header.height == layer.height) return picture;
    if (!state.told.exchange(true))
        std::cerr << Format("morvenshutter: {} {} is {}x{}, fitted to the layer's {}x{} ({})\n",
                            role, source.NameAt(frame), header.width, header.height, layer.width,
                            layer.height, FitModeName(fit));
    auto fitOnce = [&] {
        auto fitted = std::make_shared<LoadedImage>();
        fitted->rgba = Fitted(picture->rgba, layer.width, layer.height, fit);
        fitted->deepFile = picture->deepFile;
        return std::shared_ptr<const LoadedImage>(std::move(fitted));
    };
    if (source.PerFrame()) return fitOnce();
    std::lock_guard lock(state.mutex);
    std::shared_ptr<const LoadedImage>& cached = state.fittedBySize[{layer.width, layer.height}];
    if (!cached) cached = fitOnce();
    return cached;
}

// A bar on stderr, redrawn as frames finish; only for a terminal.
class Progress {
public:
    Progress(int total, bool enabled) : total_(total), enabled_(enabled) {}

    void FrameDone() {
        const int done = ++done_;
        if (!enabled_) return;
        std::lock_guard lock(mutex_);
        const int width = 30, filled = done * width / total_;
        const double seconds = Elapsed();
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << done
                  << "/" << total_ << Format("  {:.1f} fps ", seconds > 0 ? done / seconds : 0.0)
                  << std::flush;
    }
    void Finish() const {
        if (enabled_ && done_ > 0) std::cerr << "\n";
    }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    const int total_;
    const bool enabled_;
    std::atomic<int> done_{0};
    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Fits {
    FitState gradient, background;
};

void RenderFrame(hostsim::Host& host, const FramePlan& plan, std::int32_t frame, Fits& fits) {
    const std::shared_ptr<const LoadedImage> layer = plan.layer.At(frame);
    const OIIO::ImageSpec& layerHeader = layer->rgba.spec();
    hostsim::Image input = ToHost(layer->rgba, plan.deep);

    hostsim::CallSettings settings;
    settings.time = static_cast<std::int32_t>(frame * static_cast<std::int64_t>(plan.fps.den));
    settings.timeStep = static_cast<std::int32_t>(plan.fps.den);
    settings.timeScale = plan.fps.num;
    settings.downsampleX = {plan.downsampleX.num, plan.downsampleX.den};
    settings.downsampleY = {plan.downsampleY.num, plan.downsampleY.den};
    settings.pixelAspect = {plan.pixelAspect.num, plan.pixelAspect.den};

    hostsim::Image gradient;
    if (plan.gradientKind == GradientKind::Picture) {
        const auto picture =
            SizedLike(*plan.gradient, frame, layerHeader, plan.fit, "gradient", fits.gradient);
        gradient = ToHost(picture->rgba, plan.deep);
        settings.layers[ParamLayer] = hostsim::LayerChoice::Of(gradient);
    } else {
        settings.layers[ParamLayer] = plan.gradientKind == GradientKind::Self
                                          ? hostsim::LayerChoice::Self()
                                          : hostsim::LayerChoice::None();
    }

    hostsim::Image output(input.Width(), input.Height(), plan.deep);
    const ErrorCode code = host.Render(settings, input, output);
    if (code != ErrNone)
        throw Failure(Format("the effect failed to render frame {} (error code {})", frame, code));

    OIIO::ImageBuf result = FromHost(output);
    if (plan.background) {
        const auto background =
            SizedLike(*plan.background, frame, layerHeader, plan.fit, "background", fits.background);
        result = Over(result, background->rgba);
    }
    SaveImage(result, plan.outPath(frame),
              plan.deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    if (plan.written) plan.written(frame, result);
}

}  // namespace

FrameSource FrameSource::Open(const std::string& text, bool patternsAllowed) {
    FrameSource source;
    source.name_ = text;
    if (patternsAllowed && FramePattern::Looks(text))
        source.pattern_.emplace(text);
    else
        source.picture_ = std::make_shared<const LoadedImage>(LoadImage(text));
    return source;
}

FrameSource FrameSource::Picture(LoadedImage picture, std::string name) {
    FrameSource source;
    source.picture_ = std::make_shared<const LoadedImage>(std::move(picture));
    source.name_ = std::move(name);
    return source;
}

std::shared_ptr<const LoadedImage> FrameSource::At(std::int32_t frame) const {
    if (!pattern_) return picture_;
    return std::make_shared<const LoadedImage>(LoadImage(pattern_->At(frame)));
}

std::string FrameSource::NameAt(std::int32_t frame) const {
    return pattern_ ? pattern_->At(frame) : name_;
}

void FrameSource::CheckFiles(FrameRange range, const char* role) const {
    if (!pattern_) return;
    std::error_code error;
    for (std::int32_t frame = range.first; frame <= range.last; ++frame)
        if (!std::filesystem::is_regular_file(pattern_->At(frame), error))
            throw Failure(Format("cannot read {} ({} of frame {}): no such file",
                                 pattern_->At(frame), role, frame));
}

void RenderFrames(hostsim::Host& host, const FramePlan& plan) {
    const int total = plan.range.last - plan.range.first + 1;
    Progress progress(total, plan.progress);
    Fits fits;
    std::atomic<std::int32_t> next{plan.range.first};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::optional<std::pair<std::int32_t, std::string>> failure;  // lowest failing frame

    auto work = [&] {
        for (;;) {
            const std::int32_t frame = next++;
            if (frame > plan.range.last || stop) return;
            try {
                RenderFrame(host, plan, frame, fits);
                progress.FrameDone();
            } catch (const std::exception& e) {
                std::lock_guard lock(failureMutex);
                stop = true;
                if (!failure || frame < failure->first) failure.emplace(frame, e.what());
            }
        }
    };
    const int workers = std::clamp(plan.jobs, 1, total);
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    progress.Finish();
    if (failure) throw Failure(failure->second);
}

}  // namespace mvs::cli
