#include "cli/Frames.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include "cli/HostImages.h"
#include "cli/Movies.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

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
    if (header.width == layer.width && header.height == layer.height)
        return picture;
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
    if (source.PerFrame())
        return fitOnce();
    std::lock_guard lock(state.mutex);
    std::shared_ptr<const LoadedImage>& cached = state.fittedBySize[{layer.width, layer.height}];
    if (!cached)
        cached = fitOnce();
    return cached;
}

// "1:05" or "0:07".
std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    return whole >= 3600 ? Format("{}:{:02d}:{:02d}", whole / 3600, whole / 60 % 60, whole % 60)
                         : Format("{}:{:02d}", whole / 60, whole % 60);
}

// A bar on stderr, redrawn as frames finish; only for a terminal.
class Progress {
public:
    Progress(int total, bool enabled) : total_(total), enabled_(enabled) {}

    void FrameDone() {
        const int done = ++done_;
        if (!enabled_)
            return;
        std::lock_guard lock(mutex_);
        const int width = 30, filled = done * width / total_;
        const double seconds = Elapsed();
        // What is left at the rate so far: frames take about the same time.
        const double left = seconds / done * (total_ - done);
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << done
                  << "/" << total_ << Format("  {:.1f} fps  {} left ", done / seconds, Clock(left))
                  << std::flush;
    }
    void Finish() const {
        if (enabled_ && done_ > 0)
            std::cerr << "\n";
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
    // A single gradient picture in the host's form, made once for all frames.
    std::once_flag gradientOnce;
    std::shared_ptr<const hostsim::Image> gradientHost;
    int layerWidth = 0, layerHeight = 0;  // of the first frame: every frame must have it
};

hostsim::Image HostImageOf(const OIIO::ImageBuf& rgba, bool deep) {
    std::optional<hostsim::Image> byRows = ToHostByRows(rgba, deep);
    return byRows ? std::move(*byRows) : ToHost(rgba, deep);
}

// Rows [top, end) of an image in local memory, as an image over the same
// pixels.
OIIO::ImageBuf RowsOf(const OIIO::ImageBuf& whole, std::int32_t top, std::int32_t end) {
    OIIO::ImageSpec header = whole.spec();
    header.height = header.full_height = end - top;
    header.y = header.full_y = 0;
    return OIIO::ImageBuf(header, const_cast<void*>(whole.pixeladdr(whole.xbegin(), top)),
                          whole.pixel_stride(), whole.scanline_stride());
}

// An R, G, B image with opaque alpha.
OIIO::ImageBuf WithAlpha(const OIIO::ImageBuf& rgb) {
    OIIO::ImageBuf rgba;
    const int order[4] = {0, 1, 2, -1};
    const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::string names[4] = {"R", "G", "B", "A"};
    OIIO::ImageBufAlgo::channels(rgba, rgb, 4, order, opaque, names);
    rgba.specmod().alpha_channel = 3;
    return rgba;
}

void RenderFrame(const hostsim::LoadedEffect& effect, const FramePlan& plan, std::int32_t frame,
                 Fits& fits) {
    std::shared_ptr<const hostsim::Image> input = plan.layer.HostAt(frame, plan.deep);
    if (input->Width() != fits.layerWidth || input->Height() != fits.layerHeight)
        throw Failure(
            Format("layer {} is {}x{}, but the layer's first frame is {}x{}: every "
                   "frame of a layer must have one size",
                   plan.layer.NameAt(frame), input->Width(), input->Height(), fits.layerWidth,
                   fits.layerHeight));
    const OIIO::ImageSpec layerHeader(input->Width(), input->Height(), 4, OIIO::TypeDesc::UINT8);

    hostsim::Frame request;
    request.layer = input.get();
    request.time = static_cast<std::int32_t>(frame * static_cast<std::int64_t>(plan.fps.den));
    request.timeStep = static_cast<std::int32_t>(plan.fps.den);
    request.timeScale = plan.fps.num;
    request.downsampleX = {plan.downsampleX.num, plan.downsampleX.den};
    request.downsampleY = {plan.downsampleY.num, plan.downsampleY.den};
    request.pixelAspect = {plan.pixelAspect.num, plan.pixelAspect.den};

    std::shared_ptr<const hostsim::Image> gradient;
    if (plan.gradientKind == GradientKind::Picture) {
        auto inHostForm = [&] {
            const auto picture =
                SizedLike(*plan.gradient, frame, layerHeader, plan.fit, "gradient", fits.gradient);
            return std::make_shared<const hostsim::Image>(HostImageOf(picture->rgba, plan.deep));
        };
        // One of the layer's size is used as read, straight in host form.
        if (!plan.gradient->IsMovie() &&
            plan.gradient->SizeAt(frame) == std::pair{input->Width(), input->Height()}) {
            gradient = plan.gradient->HostAt(frame, plan.deep);
        } else if (plan.gradient->PerFrame()) {
            gradient = inHostForm();
        } else {
            std::call_once(fits.gradientOnce, [&] { fits.gradientHost = inHostForm(); });
            gradient = fits.gradientHost;
        }
        request.gradient = hostsim::LayerChoice::Of(*gradient);
    } else {
        request.gradient = plan.gradientKind == GradientKind::Self ? hostsim::LayerChoice::Self()
                                                                   : hostsim::LayerChoice::None();
    }

    hostsim::Image output(input->Width(), input->Height(), plan.deep);
    // One picture serves every frame in flight: the effect only reads it.
    const ErrorCode code = effect.Render(request, output);
    if (code != ErrNone) {
        throw Failure(Format("the effect failed to render frame {} (error code {})", frame, code));
    }
    gradient.reset();
    input.reset();
    if (!plan.background && !plan.flatten && !plan.written && !plan.movie) {
        // Straight from host memory, a strip of rows at a time.
        SaveHostImage(output, plan.outPath(frame), plan.write);
        return;
    }

    const std::shared_ptr<const LoadedImage> background =
        plan.background ? SizedLike(*plan.background, frame, layerHeader, plan.fit, "background",
                                    fits.background)
                        : nullptr;
    // The rendered rows [top, end) over the background, or flattened; every
    // rule works pixel by pixel, so a strip gives the rows of the whole.
    auto composite = [&](std::int32_t top, std::int32_t end) {
        OIIO::ImageBuf rows = FromHostByRows(output, top, end);
        if (background) {
            const OIIO::ImageBuf under = RowsOf(background->rgba, top, end);
            // The integer over is the float one rounded once, and many times faster.
            std::optional<OIIO::ImageBuf> over = OverInIntegers(rows, under);
            return over ? std::move(*over) : Over(rows, under);
        }
        if (plan.flatten)
            // A movie takes four channels; an image file without alpha three.
            return OverColour(rows, *plan.flatten, plan.movie != nullptr);
        return rows;
    };
    const OIIO::TypeDesc type = plan.deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
    if (!plan.written && !plan.movie) {
        // A strip at a time: the frame is never held a second time, in the
        // file's form or in floats.
        OIIO::ImageSpec header = RgbaSpec(output.Width(), output.Height(), type);
        if (plan.flatten && !background)
            DropAlpha(header);
        SaveByStrips(plan.outPath(frame), header, plan.write, composite);
        return;
    }
    OIIO::ImageBuf result = composite(0, output.Height());
    // A flattened image is R, G, B: nothing for a writer to drop.
    const bool flat = result.spec().nchannels != 4;
    if (plan.written)
        plan.written(frame, flat ? WithAlpha(result) : result);
    if (plan.movie) {
        // --over gives floats; the encoder takes the render's depth.
        if (result.spec().format != type) {
            OIIO::ImageBuf converted;
            converted.copy(result, type);
            result = std::move(converted);
        }
        plan.movie->Push(frame - plan.range.first, std::move(result));
    } else {
        SaveImage(result, plan.outPath(frame), type, plan.write);
    }
}

}  // namespace

struct FrameSource::MovieSlot {
    std::string path;
    MovieInfo info;
    std::unique_ptr<MovieReader> reader;
};

FrameSource FrameSource::Open(const std::string& text, bool patternsAllowed, std::int32_t start,
                              const SizeLimit& limit) {
    FrameSource source;
    source.name_ = text;
    source.start_ = start;
    source.limit_ = limit;
    if (IsMovieName(text)) {
        source.movie_ = std::make_shared<MovieSlot>();
        source.movie_->path = text;
        source.movie_->info = ProbeMovie(text);
    } else if (patternsAllowed && FramePattern::Looks(text)) {
        source.pattern_.emplace(text);
    } else {
        source.single_ = std::make_shared<Single>();
        source.single_->header = ReadHeader(text, limit);
    }
    return source;
}

FrameSource FrameSource::Picture(LoadedImage picture, std::string name) {
    FrameSource source;
    source.single_ = std::make_shared<Single>();
    const OIIO::ImageSpec& header = picture.rgba.spec();
    source.single_->header = {header.width, header.height, picture.deepFile};
    source.single_->rgba = std::make_shared<const LoadedImage>(std::move(picture));
    source.name_ = std::move(name);
    source.made_ = true;
    return source;
}

void FrameSource::Begin(std::int32_t first, int ahead) const {
    if (movie_)
        movie_->reader =
            std::make_unique<MovieReader>(movie_->path, movie_->info, start_ + first, ahead);
}

std::shared_ptr<const LoadedImage> FrameSource::At(std::int32_t frame) const {
    if (movie_) {
        if (!movie_->reader)
            Begin(frame, 1);
        return movie_->reader->Take(start_ + static_cast<std::int64_t>(frame));
    }
    if (!pattern_) {
        std::lock_guard lock(single_->mutex);
        if (!single_->rgba)
            single_->rgba = std::make_shared<const LoadedImage>(LoadImage(name_, limit_));
        return single_->rgba;
    }
    return std::make_shared<const LoadedImage>(LoadImage(pattern_->At(start_ + frame), limit_));
}

std::shared_ptr<const hostsim::Image> FrameSource::HostAt(std::int32_t frame, bool deep) const {
    if (movie_)
        return std::make_shared<const hostsim::Image>(HostImageOf(At(frame)->rgba, deep));
    if (pattern_)
        return std::make_shared<const hostsim::Image>(
            ReadHostImage(pattern_->At(start_ + frame), deep, limit_));
    std::lock_guard lock(single_->mutex);
    std::shared_ptr<const hostsim::Image>& host = single_->host[deep ? 1 : 0];
    if (!host)
        host = std::make_shared<const hostsim::Image>(single_->rgba
                                                          ? HostImageOf(single_->rgba->rgba, deep)
                                                          : ReadHostImage(name_, deep, limit_));
    return host;
}

std::string FrameSource::NameAt(std::int32_t frame) const {
    if (movie_)
        return Format("{} frame {}", name_, start_ + frame);
    return pattern_ ? pattern_->At(start_ + frame) : name_;
}

const MovieInfo& FrameSource::Movie() const {
    return movie_->info;
}

void FrameSource::CheckFiles(FrameRange range, const char* role) const {
    if (movie_) {
        // Frames of the sequence the movie has, after --start.
        const std::int64_t available = movie_->info.frames - start_;
        if (start_ + static_cast<std::int64_t>(range.first) < 0)
            throw Failure(
                Format("cannot read {} ({} of frame {}): --start {} is before its first "
                       "frame",
                       name_, role, range.first, start_));
        if (available <= range.last) {
            const std::int64_t missing = std::max<std::int64_t>(range.first, available);
            throw Failure(
                Format("cannot read frame {} of {} ({} of frame {}): the movie has {} "
                       "frames",
                       start_ + missing, name_, role, missing, movie_->info.frames));
        }
        return;
    }
    if (!pattern_)
        return;
    for (std::int32_t frame = range.first; frame <= range.last; ++frame)
        CheckReadableFile(pattern_->At(start_ + frame), Format(" ({} of frame {})", role, frame));
}

std::int32_t FrameSource::FramesAvailable() const {
    if (movie_)
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(movie_->info.frames - start_, 0, INT32_MAX));
    std::error_code error;
    std::int32_t frames = 0;
    while (pattern_ && frames < INT32_MAX &&
           std::filesystem::is_regular_file(pattern_->At(start_ + frames), error))
        ++frames;
    return frames;
}

std::pair<int, int> FrameSource::SizeAt(std::int32_t frame) const {
    if (movie_)
        return {movie_->info.width, movie_->info.height};
    if (!pattern_)
        return {single_->header.width, single_->header.height};
    const ImageHeader header = ReadHeader(NameAt(frame), limit_);
    return {header.width, header.height};
}

bool FrameSource::DeepAt(std::int32_t frame) const {
    if (movie_)
        return movie_->info.deep;
    if (!pattern_)
        return single_->header.deepFile;
    return ReadHeader(NameAt(frame), limit_).deepFile;
}

namespace {

template <class T>
void OverPixels(const T* fg, const T* bg, T* out, std::size_t pixels) {
    constexpr std::uint64_t max = sizeof(T) == 1 ? 255u : 65535u;
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        const std::uint64_t af = fg[i + 3], ab = bg[i + 3];
        // Most pixels of a wipe are whole or gone: the rule gives them exactly.
        if (af == max || (af == 0 && ab != 0)) {
            std::memcpy(out + i, af == max ? fg + i : bg + i, 4 * sizeof(T));
            continue;
        }
        const std::uint64_t weight = ab * (max - af);
        const std::uint64_t area = af * max + weight;
        out[i + 3] = static_cast<T>((area + max / 2) / max);
        for (std::size_t c = 0; c < 3; ++c)
            out[i + c] =
                area == 0
                    ? T{0}
                    : static_cast<T>((fg[i + c] * af * max + bg[i + c] * weight + area / 2) / area);
    }
}

}  // namespace

std::optional<OIIO::ImageBuf> OverInIntegers(const OIIO::ImageBuf& foreground,
                                             const OIIO::ImageBuf& background) {
    const OIIO::ImageSpec& f = foreground.spec();
    const OIIO::ImageSpec& b = background.spec();
    auto integer = [](OIIO::TypeDesc type) {
        return type == OIIO::TypeDesc::UINT8 || type == OIIO::TypeDesc::UINT16;
    };
    const bool integerFore = integer(f.format), integerBack = integer(b.format);
    if (!integerFore || !integerBack || f.nchannels != 4 || b.nchannels != 4 ||
        f.width != b.width || f.height != b.height)
        return std::nullopt;
    const std::size_t pixels =
        static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    OIIO::ImageBuf result(RgbaSpec(f.width, f.height, f.format), OIIO::InitializePixels::No);
    // The background as is when it has the type already (OpenImageIO's
    // get_pixels walks pixel by pixel even then), a row at a time when its
    // rows lie further apart than the foreground's.
    auto over = [&](auto* storage) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(storage)>>;
        const std::size_t row = static_cast<std::size_t>(f.width) * 4;
        const T* under = storage;
        std::size_t underRow = row;
        if (b.format == f.format && background.localpixels()) {
            under = static_cast<const T*>(background.localpixels());
            underRow = static_cast<std::size_t>(background.scanline_stride()) / sizeof(T);
        } else {
            background.get_pixels(OIIO::ROI::All(), f.format, storage);
        }
        const T* fore = static_cast<const T*>(foreground.localpixels());
        T* out = static_cast<T*>(result.localpixels());
        if (underRow == row) {
            OverPixels(fore, under, out, pixels);
            return;
        }
        for (std::size_t y = 0; y < static_cast<std::size_t>(f.height); ++y) {
            OverPixels(fore + y * row, under + y * underRow, out + y * row,
                       static_cast<std::size_t>(f.width));
        }
    };
    if (f.format == OIIO::TypeDesc::UINT8) {
        std::vector<std::uint8_t> under;
        if (b.format != f.format) {
            under.resize(pixels * 4);
        }
        over(under.data());
    } else {
        std::vector<std::uint16_t> under;
        if (b.format != f.format) {
            under.resize(pixels * 4);
        }
        over(under.data());
    }
    return result;
}

namespace {

template <class T>
void OverColourPixels(const T* in, T* out, std::size_t pixels, int outChannels, Colour under) {
    constexpr std::uint32_t max = sizeof(T) == 1 ? 255u : 65535u, scale = sizeof(T) == 1 ? 1 : 257;
    const std::uint32_t colour[3] = {under.r * scale, under.g * scale, under.b * scale};
    const auto step = static_cast<std::size_t>(outChannels);
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += step) {
        const std::uint32_t a = in[3];
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = static_cast<T>((in[c] * a + colour[c] * (max - a) + max / 2) / max);
        if (step == 4)
            out[3] = static_cast<T>(max);
    }
}

}  // namespace

OIIO::ImageBuf OverColour(const OIIO::ImageBuf& rgba, Colour under, bool keepAlphaChannel) {
    const OIIO::ImageSpec& stored = rgba.spec();
    const bool deep = stored.format == OIIO::TypeDesc::UINT16;
    const std::size_t pixels =
        static_cast<std::size_t>(stored.width) * static_cast<std::size_t>(stored.height);
    const int channels = keepAlphaChannel ? 4 : 3;
    OIIO::ImageSpec header(stored.width, stored.height, channels, stored.format);
    header.channelnames = {"R", "G", "B"};
    if (keepAlphaChannel) {
        header.channelnames.emplace_back("A");
        header.alpha_channel = 3;
    }
    OIIO::ImageBuf flat(header, OIIO::InitializePixels::No);
    if (deep)
        OverColourPixels(static_cast<const std::uint16_t*>(rgba.localpixels()),
                         static_cast<std::uint16_t*>(flat.localpixels()), pixels, channels, under);
    else
        OverColourPixels(static_cast<const std::uint8_t*>(rgba.localpixels()),
                         static_cast<std::uint8_t*>(flat.localpixels()), pixels, channels, under);
    return flat;
}

void RefuseToOverwriteInputs(const FramePlan& plan, const std::vector<std::string>& alsoWritten) {
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    auto add = [&](const FrameSource& source) {
        if (!source.FromFiles())
            return;
        for (std::int32_t frame = plan.range.first; frame <= plan.range.last; ++frame) {
            // A movie's frames are all in one file.
            const std::string name = source.IsMovie() ? source.Text() : source.NameAt(frame);
            struct stat info {};
            if (::stat(name.c_str(), &info) == 0)
                inputs.emplace(std::pair{info.st_dev, info.st_ino}, name);
            if (!source.PerFrame() || source.IsMovie())
                return;
        }
    };
    add(plan.layer);
    if (plan.gradient)
        add(*plan.gradient);
    if (plan.background)
        add(*plan.background);
    auto refuse = [&](const std::string& out) {
        struct stat info {};
        if (::stat(out.c_str(), &info) != 0)
            return;
        const auto input = inputs.find({info.st_dev, info.st_ino});
        if (input != inputs.end())
            throw Failure(Format("cannot write {}: it is the input {}; refusing to overwrite it",
                                 out, input->second));
    };
    if (plan.outPath)
        for (std::int32_t frame = plan.range.first; frame <= plan.range.last; ++frame)
            refuse(plan.outPath(frame));
    for (const std::string& out : alsoWritten)
        refuse(out);
}

void RenderFrames(const hostsim::LoadedEffect& effect, const FramePlan& plan) {
    const int total = plan.range.last - plan.range.first + 1;
    Progress progress(total, plan.progress);
    Fits fits;
    std::tie(fits.layerWidth, fits.layerHeight) = plan.layer.SizeAt(plan.range.first);
    const int ahead = std::clamp(plan.jobs, 1, total) + 2;
    plan.layer.Begin(plan.range.first, ahead);
    if (plan.gradient)
        plan.gradient->Begin(plan.range.first, ahead);
    if (plan.background)
        plan.background->Begin(plan.range.first, ahead);
    // Left to itself the image library shares out small pieces of every
    // frame (each row's conversion, each block of an EXR file) over pools
    // of its own, and the frames spend their time queueing on those pools'
    // locks: it works on the calling thread (exr_threads -1: none of
    // OpenEXR's own). The frames in flight, and the host's threads within
    // each, are the parallelism.
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);
    std::atomic<std::int32_t> next{plan.range.first};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::optional<std::pair<std::int32_t, std::string>> failure;  // lowest failing frame

    auto work = [&] {
        for (;;) {
            const std::int32_t frame = next++;
            if (frame > plan.range.last || stop)
                return;
            try {
                RenderFrame(effect, plan, frame, fits);
                progress.FrameDone();
            } catch (const MovieAbandoned&) {
                return;  // another frame failed first and says why
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(failureMutex);
                if (plan.movie)
                    plan.movie->Abandon();
                stop = true;
                if (!failure || frame < failure->first)
                    failure.emplace(frame, Format("not enough memory to render frame {}", frame));
            } catch (const std::exception& e) {
                std::lock_guard lock(failureMutex);
                // Frames after this one would wait for it in the encoder.
                if (plan.movie)
                    plan.movie->Abandon();
                stop = true;
                if (!failure || frame < failure->first)
                    failure.emplace(frame, e.what());
            }
        }
    };
    const int workers = std::clamp(plan.jobs, 1, total);
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    progress.Finish();
    if (failure)
        throw Failure(failure->second);
}

}  // namespace mvs::cli
