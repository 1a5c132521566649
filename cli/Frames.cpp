#include "cli/Frames.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "cli/Pixels.h"
#include "cli/Text.h"
#include "effect/Controls.h"

namespace mvs::cli {
namespace {

// What the frames share about one input that needs fitting: whether the
// user was told, and the fitted pictures of a single file by size (and
// depth), so a sequence over one map fits it once.
struct FitState {
    std::atomic<bool> told{false};
    std::mutex mutex;
    std::map<std::tuple<int, int, int>, std::shared_ptr<const void>> fitted;
};

void TellFitted(const FrameSource& source, std::int32_t frame, int width, int height,
                const hostsim::Image& layer, FitMode fit, const char* role, FitState& state) {
    if (!state.told.exchange(true))
        std::cerr << Format("morvenshutter: {} {} is {}x{}, fitted to the layer's {}x{} ({})\n",
                            role, source.NameAt(frame), width, height, layer.Width(),
                            layer.Height(), FitModeName(fit));
}

// make() once per key for a single picture, every time for a pattern's.
template <class T, class Make>
std::shared_ptr<const T> FittedOnce(const FrameSource& source, FitState& state,
                                    std::tuple<int, int, int> key, Make make) {
    if (source.PerFrame()) return make();
    std::lock_guard lock(state.mutex);
    std::shared_ptr<const void>& cached = state.fitted[key];
    if (!cached) cached = make();
    return std::static_pointer_cast<const T>(cached);
}

// A picture in host form at the layer's size: as is when it has it, else
// fitted, and said so on stderr once per role.
std::shared_ptr<const hostsim::Image> HostSizedLike(const FrameSource& source, std::int32_t frame,
                                                    const hostsim::Image& layer, bool deep,
                                                    FitMode fit, const char* role,
                                                    FitState& state) {
    // A single picture of another size is never converted at its own size:
    // only its fitted form is kept.
    const ImageHeader* header = source.Header();
    int width = header ? header->width : 0, height = header ? header->height : 0;
    if (!header) {
        std::shared_ptr<const hostsim::Image> picture = source.Host(frame, deep);
        if (picture->Width() == layer.Width() && picture->Height() == layer.Height())
            return picture;
        width = picture->Width();
        height = picture->Height();
    } else if (width == layer.Width() && height == layer.Height()) {
        return source.Host(frame, deep);
    }
    TellFitted(source, frame, width, height, layer, fit, role, state);
    return FittedOnce<hostsim::Image>(source, state, {layer.Width(), layer.Height(), deep}, [&] {
        const OIIO::ImageBuf fitted =
            Fitted(source.Rgba(frame)->rgba, layer.Width(), layer.Height(), fit);
        return std::make_shared<const hostsim::Image>(ToHost(fitted, deep));
    });
}

// The same as straight R, G, B, A, for compositing.
std::shared_ptr<const LoadedImage> RgbaSizedLike(const FrameSource& source, std::int32_t frame,
                                                 const hostsim::Image& layer, FitMode fit,
                                                 const char* role, FitState& state) {
    std::shared_ptr<const LoadedImage> picture = source.Rgba(frame);
    const OIIO::ImageSpec& header = picture->rgba.spec();
    if (header.width == layer.Width() && header.height == layer.Height()) return picture;
    TellFitted(source, frame, header.width, header.height, layer, fit, role, state);
    return FittedOnce<LoadedImage>(source, state, {layer.Width(), layer.Height(), 0}, [&] {
        auto fitted = std::make_shared<LoadedImage>();
        fitted->rgba = Fitted(picture->rgba, layer.Width(), layer.Height(), fit);
        fitted->deepFile = picture->deepFile;
        return std::shared_ptr<const LoadedImage>(std::move(fitted));
    });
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
    const std::shared_ptr<const hostsim::Image> input = plan.layer.Host(frame, plan.deep);

    hostsim::CallSettings settings;
    settings.time = static_cast<std::int32_t>(frame * static_cast<std::int64_t>(plan.fps.den));
    settings.timeStep = static_cast<std::int32_t>(plan.fps.den);
    settings.timeScale = plan.fps.num;
    settings.downsampleX = {plan.downsampleX.num, plan.downsampleX.den};
    settings.downsampleY = {plan.downsampleY.num, plan.downsampleY.den};
    settings.pixelAspect = {plan.pixelAspect.num, plan.pixelAspect.den};

    std::shared_ptr<const hostsim::Image> gradient;
    if (plan.gradientKind == GradientKind::Picture) {
        gradient = HostSizedLike(*plan.gradient, frame, *input, plan.deep, plan.fit, "gradient",
                                 fits.gradient);
        settings.layers[ParamLayer] = hostsim::LayerChoice::Of(*gradient);
    } else {
        settings.layers[ParamLayer] = plan.gradientKind == GradientKind::Self
                                          ? hostsim::LayerChoice::Self()
                                          : hostsim::LayerChoice::None();
    }

    hostsim::Image output(input->Width(), input->Height(), plan.deep);
    // The effect only reads its input world, so one picture serves every
    // frame in flight.
    const ErrorCode code = host.Render(settings, const_cast<hostsim::Image&>(*input), output);
    if (code != ErrNone)
        throw Failure(Format("the effect failed to render frame {} (error code {})", frame, code));
    gradient.reset();

    const std::string path = plan.outPath(frame);
    if (!plan.written) {
        if (!plan.background) {
            SaveHostImage(output, path, plan.write);
        } else {
            const auto background = RgbaSizedLike(*plan.background, frame, *input, plan.fit,
                                                  "background", fits.background);
            SaveOver(output, background->rgba, path, plan.write);
        }
        return;
    }
    OIIO::ImageBuf result = FromHost(output);
    if (plan.background) {
        const auto background =
            RgbaSizedLike(*plan.background, frame, *input, plan.fit, "background", fits.background);
        result = Over(result, background->rgba);
    }
    SaveImage(result, path, plan.deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8,
              plan.write);
    if (plan.written) plan.written(frame, result);
}

}  // namespace

FrameSource FrameSource::Open(const std::string& text, bool patternsAllowed,
                              const SizeLimit& limit) {
    FrameSource source;
    source.name_ = text;
    source.limit_ = limit;
    if (patternsAllowed && FramePattern::Looks(text)) {
        source.pattern_.emplace(text);
    } else {
        source.cache_ = std::make_shared<Cache>();
        source.cache_->header = ReadHeader(text, limit);
    }
    return source;
}

FrameSource FrameSource::Picture(LoadedImage picture, std::string name) {
    FrameSource source;
    source.name_ = std::move(name);
    source.made_ = true;
    source.cache_ = std::make_shared<Cache>();
    const OIIO::ImageSpec& header = picture.rgba.spec();
    source.cache_->header = {header.width, header.height, picture.deepFile};
    source.cache_->rgba = std::make_shared<const LoadedImage>(std::move(picture));
    return source;
}

std::shared_ptr<const hostsim::Image> FrameSource::Host(std::int32_t frame, bool deep) const {
    if (pattern_)
        return std::make_shared<const hostsim::Image>(
            ReadHostImage(pattern_->At(frame), deep, limit_));
    std::lock_guard lock(cache_->mutex);
    std::shared_ptr<const hostsim::Image>& image = cache_->hostByDepth[deep];
    if (!image)
        image = std::make_shared<const hostsim::Image>(
            cache_->rgba ? ToHost(cache_->rgba->rgba, deep) : ReadHostImage(name_, deep, limit_));
    return image;
}

std::shared_ptr<const LoadedImage> FrameSource::Rgba(std::int32_t frame) const {
    if (pattern_) return std::make_shared<const LoadedImage>(LoadImage(pattern_->At(frame), limit_));
    std::lock_guard lock(cache_->mutex);
    if (!cache_->rgba) cache_->rgba = std::make_shared<const LoadedImage>(LoadImage(name_, limit_));
    return cache_->rgba;
}

bool FrameSource::DeepAt(std::int32_t frame) const {
    return pattern_ ? ReadHeader(pattern_->At(frame), limit_).deepFile : cache_->header.deepFile;
}

std::string FrameSource::NameAt(std::int32_t frame) const {
    return pattern_ ? pattern_->At(frame) : name_;
}

void FrameSource::CheckFiles(FrameRange range, const char* role) const {
    if (!pattern_) return;
    for (std::int32_t frame = range.first; frame <= range.last; ++frame)
        CheckReadableFile(pattern_->At(frame), Format(" ({} of frame {})", role, frame));
}

void RefuseToOverwriteInputs(const FramePlan& plan, const std::vector<std::string>& alsoWritten) {
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    auto add = [&](const FrameSource& source) {
        if (!source.FromFiles()) return;
        for (std::int32_t frame = plan.range.first; frame <= plan.range.last; ++frame) {
            struct stat info {};
            const std::string name = source.NameAt(frame);
            if (::stat(name.c_str(), &info) == 0) inputs.emplace(std::pair{info.st_dev, info.st_ino}, name);
            if (!source.PerFrame()) return;
        }
    };
    add(plan.layer);
    if (plan.gradient) add(*plan.gradient);
    if (plan.background) add(*plan.background);
    auto refuse = [&](const std::string& out) {
        struct stat info {};
        if (::stat(out.c_str(), &info) != 0) return;
        const auto input = inputs.find({info.st_dev, info.st_ino});
        if (input != inputs.end())
            throw Failure(Format("cannot write {}: it is the input {}; refusing to overwrite it",
                                 out, input->second));
    };
    for (std::int32_t frame = plan.range.first; frame <= plan.range.last; ++frame)
        refuse(plan.outPath(frame));
    for (const std::string& out : alsoWritten) refuse(out);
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
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(failureMutex);
                stop = true;
                if (!failure || frame < failure->first)
                    failure.emplace(frame, Format("not enough memory to render frame {}", frame));
            } catch (const std::exception& e) {
                std::lock_guard lock(failureMutex);
                stop = true;
                if (!failure || frame < failure->first) failure.emplace(frame, e.what());
            }
        }
    };
    const int workers = std::clamp(plan.jobs, 1, total);
    // Left to itself the image library shares out small pieces of every
    // frame (each row's conversion, each block of an EXR file) over pools
    // of its own, and the frames spend their time queueing on those pools'
    // locks: it works on the calling thread (exr_threads -1: none of
    // OpenEXR's own). The frames in flight, and the host's threads within
    // each, are the parallelism.
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    progress.Finish();
    if (failure) throw Failure(failure->second);
}

}  // namespace mvs::cli
