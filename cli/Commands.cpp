#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "cli/Effect.h"
#include "cli/Frames.h"
#include "cli/Pictures.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

int Cores() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The parts of a plan that come straight from the shared options; the
// layer, which decides the depth, is left to the caller.
void FillPlan(FramePlan& plan, const FrameOptions& options, bool patternsAllowed) {
    if (options.gradient == kGradientSelf) {
        plan.gradientKind = GradientKind::Self;
    } else if (options.gradient == kGradientNone) {
        plan.gradientKind = GradientKind::None;
    } else {
        plan.gradientKind = GradientKind::Picture;
        plan.gradient = FrameSource::Open(options.gradient, patternsAllowed, options.limit);
    }
    if (!options.over.empty())
        plan.background = FrameSource::Open(options.over, patternsAllowed, options.limit);
    plan.fit = options.fit;
    plan.downsampleX = options.downsampleX;
    plan.downsampleY = options.downsampleY;
    plan.pixelAspect = options.pixelAspect;
    plan.write.pngCompression = options.pngCompression;
}

void CheckInputs(const FramePlan& plan) {
    plan.layer.CheckFiles(plan.range, "layer");
    if (plan.gradient) plan.gradient->CheckFiles(plan.range, "gradient");
    if (plan.background) plan.background->CheckFiles(plan.range, "background");
}

}  // namespace

int RunRender(const RenderJob& job) {
    const FrameOptions& options = job.frame;
    CheckWritable(options.out);
    Effect effect(options.module);
    effect.Apply(options.values);
    if (options.threads > 0) effect.Host().SetThreads(options.threads);

    FramePlan plan;
    plan.layer = FrameSource::Open(options.layer, false, options.limit);
    FillPlan(plan, options, false);
    plan.deep = options.depth != 0 ? options.depth == 16 : plan.layer.DeepAt(0);
    plan.outPath = [&options](std::int32_t) { return options.out; };
    RefuseToOverwriteInputs(plan, {});
    RenderFrames(effect.Host(), plan);
    return 0;
}

int RunSequence(const SequenceJob& job) {
    const FrameOptions& options = job.frame;
    const FramePattern out(options.out);
    // Host times are 32-bit: frame × the rate's denominator must fit.
    if (static_cast<std::int64_t>(job.frames) * job.fps.den > INT32_MAX)
        throw Failure(
            Format("--frames {} is too many at --fps {}/{}", job.frames, job.fps.num, job.fps.den));
    CheckWritable(out.At(0));
    if (!job.contactSheet.empty()) CheckWritable(job.contactSheet);
    Effect effect(options.module);
    effect.Apply(options.values);
    if (!job.keys.empty()) effect.KeyCompletion(job.keys, job.fps, job.ease);

    FramePlan plan;
    plan.range = job.range.value_or(FrameRange{0, job.frames - 1});
    plan.layer = FrameSource::Open(options.layer, true, options.limit);
    FillPlan(plan, options, true);
    CheckInputs(plan);
    // Depth from frame 0 whatever the range, so every chunk of a split run
    // renders like the whole.
    plan.deep = options.depth != 0 ? options.depth == 16 : plan.layer.DeepAt(0);
    plan.fps = job.fps;
    plan.outPath = [&out](std::int32_t frame) { return out.At(frame); };
    RefuseToOverwriteInputs(plan, job.contactSheet.empty()
                                      ? std::vector<std::string>{}
                                      : std::vector<std::string>{job.contactSheet});
    const int frames = plan.range.last - plan.range.first + 1;
    plan.jobs = job.jobs > 0 ? job.jobs : std::min(Cores(), frames);
    effect.Host().SetThreads(options.threads > 0 ? options.threads
                                                 : std::max(1, Cores() / plan.jobs));
    plan.progress = isatty(STDERR_FILENO) != 0;

    std::mutex sheetMutex;
    std::map<std::int32_t, OIIO::ImageBuf> sheetFrames;
    if (!job.contactSheet.empty()) {
        plan.written = [&](std::int32_t frame, const OIIO::ImageBuf& picture) {
            std::lock_guard lock(sheetMutex);
            sheetFrames.emplace(frame, picture);
        };
    }

    const auto start = std::chrono::steady_clock::now();
    RenderFrames(effect.Host(), plan);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!job.contactSheet.empty()) {
        std::vector<SheetFrame> sheet;
        for (auto& [frame, picture] : sheetFrames)
            sheet.push_back({std::move(picture), Format("frame {}", frame)});
        SaveImage(ContactSheet(sheet, std::min(frames, 6), 160), job.contactSheet,
                  OIIO::TypeDesc::UINT8);
    }
    std::cerr << Format(
        "morvenshutter: {} frames ({}-{}) rendered in {:.2f} s ({:.1f} fps), {}-bit, to {}\n",
        frames, plan.range.first, plan.range.last, seconds, seconds > 0 ? frames / seconds : 0.0,
        plan.deep ? 16 : 8, out.Text());
    return 0;
}

int RunDemo(const DemoJob& job) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(job.outDir, error);
    if (error) throw Failure(Format("cannot make directory {}: {}", job.outDir, error.message()));
    Effect effect(job.module);

    // One second at 24 fps of a wipe from the centre outwards, ordered by
    // the grey map's red value: a soft, slightly blurred border that widens
    // further while the eased wipe runs fastest.
    constexpr int kFrames = 24, kWidth = 480, kHeight = 270;
    EffectValues values;
    values.softnessPercent = 8.0;
    values.autoSoftness = true;
    values.property = "red";
    values.blurPixels = 2.0;
    effect.Apply(values);
    effect.KeyCompletion({{0, 0.0}, {kFrames - 1, 100.0}}, {24, 1}, hostsim::Ease::InOut);
    if (job.threads > 0) effect.Host().SetThreads(job.threads);

    FramePlan plan;
    plan.layer = FrameSource::Picture({TestCard(kWidth, kHeight), true}, "test card");
    plan.gradientKind = GradientKind::Picture;
    plan.gradient = FrameSource::Picture({RadialGradient(kWidth, kHeight), true}, "radial map");
    plan.range = {0, kFrames - 1};
    plan.deep = true;
    const FramePattern out((fs::path(job.outDir) / "demo_%04d.png").string());
    plan.outPath = [&out](std::int32_t frame) { return out.At(frame); };
    plan.jobs = std::min(Cores(), kFrames);
    plan.progress = isatty(STDERR_FILENO) != 0;
    std::mutex sheetMutex;
    std::vector<SheetFrame> sheet(kFrames);
    plan.written = [&](std::int32_t frame, const OIIO::ImageBuf& picture) {
        std::lock_guard lock(sheetMutex);
        sheet[static_cast<std::size_t>(frame)] = {picture, Format("frame {}", frame)};
    };
    RenderFrames(effect.Host(), plan);

    const std::string sheetPath = (fs::path(job.outDir) / "contact_sheet.png").string();
    SaveImage(ContactSheet(sheet, 6, 160), sheetPath, OIIO::TypeDesc::UINT8);
    std::cout << Format("Wrote {} frames {} and the contact sheet {}\n", kFrames, out.Text(),
                        sheetPath);
    return 0;
}

int RunAbout(const AboutJob& job) {
    Effect effect(job.module);
    std::cout << effect.Description();
    return 0;
}

}  // namespace mvs::cli
