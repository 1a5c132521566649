#include "cli/Frames.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/Compositing.h"
#include "cli/Dispatch.h"
#include "cli/FrameHeap.h"
#include "cli/Pixels.h"
#include "cli/Progress.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// One frame from its inputs to the sink. Every frame must have the layer's
// first size.
void RenderFrame(const hostsim::LoadedEffect& effect, const FramePlan& plan, std::int32_t frame,
                 std::pair<int, int> layerSize) {
    plan.sink->Admit(frame);
    if (plan.wiped && (frame < plan.wiped->first || frame > plan.wiped->last)) {
        FrameSource& source = frame < plan.wiped->first ? *plan.layer : *plan.background;
        const std::shared_ptr<const Picture> picture = source.PictureAt(
            frame, FrameWant{layerSize.first, layerSize.second, plan.deep, plan.fit});
        plan.sink->Write(frame, Passed(*picture, TypeOfDepth(plan.deep)));
        return;
    }
    std::shared_ptr<const hostsim::Image> input =
        plan.layer->HostAt(frame, FrameWant{0, 0, plan.deep, plan.fit});
    if (std::pair{input->Width(), input->Height()} != layerSize) {
        throw Failure(
            Format("layer {} is {}x{}, but the layer's first frame is {}x{}: every "
                   "frame of a layer must have one size",
                   plan.layer->NameAt(frame), input->Width(), input->Height(), layerSize.first,
                   layerSize.second));
    }
    const FrameWant want{input->Width(), input->Height(), plan.deep, plan.fit};

    hostsim::Frame request;
    request.layer = input.get();
    request.time = static_cast<std::int32_t>(frame * static_cast<std::int64_t>(plan.fps.den));
    request.timeStep = static_cast<std::int32_t>(plan.fps.den);
    request.timeScale = plan.fps.num;
    request.downsampleX = {plan.downsampleX.num, plan.downsampleX.den};
    request.downsampleY = {plan.downsampleY.num, plan.downsampleY.den};
    request.pixelAspect = {plan.pixelAspect.num, plan.pixelAspect.den};

    std::shared_ptr<const hostsim::Image> gradient;
    if (plan.gradient) {
        gradient = plan.gradient->HostAt(frame, want);
        request.gradient = hostsim::LayerChoice::Of(*gradient);
    } else {
        request.gradient = plan.gradientKind == GradientKind::Self ? hostsim::LayerChoice::Self()
                                                                   : hostsim::LayerChoice::None();
    }

    // Not zeroed here: the host clears it before the effect renders.
    hostsim::Image output(input->Width(), input->Height(), plan.deep, hostsim::Unzeroed{});
    // One picture serves every frame in flight: the effect only reads it.
    const ErrorCode code = effect.Render(request, output);
    if (code != ErrNone) {
        throw Failure(Format("the effect failed to render frame {} (error code {})", frame, code));
    }
    gradient.reset();
    input.reset();

    PictureRows background;
    if (plan.background) {
        background = plan.background->RowsAt(frame, want);
    }
    std::optional<Flatten> flatten;
    if (plan.flatten) {
        flatten = Flatten{*plan.flatten, plan.sink->TakesFourChannels()};
    }
    plan.sink->Write(frame, Composited(output, std::move(background), flatten));
}

// A file written twice keeps only the later (the contact sheet over a
// frame, say): two outputs are one when their paths lead to one place, or
// to one file by another link.
void RefuseOutputsNamedTwice(const std::vector<std::string>& outputs) {
    std::map<std::string, std::string> byPlace;
    std::map<std::pair<dev_t, ino_t>, std::string> byFile;
    for (const std::string& out : outputs) {
        std::error_code error;
        std::filesystem::path where = std::filesystem::weakly_canonical(out, error);
        if (error) {
            where = std::filesystem::absolute(out).lexically_normal();
        }
        const auto place = byPlace.emplace(where.string(), out);
        const std::string* first = place.second ? nullptr : &place.first->second;
        struct stat info {};
        if (first == nullptr && ::stat(out.c_str(), &info) == 0) {
            const auto file = byFile.emplace(std::pair{info.st_dev, info.st_ino}, out);
            first = file.second ? nullptr : &file.first->second;
        }
        if (first != nullptr) {
            throw Failure(
                Format("cannot write {}: it is also the output {}; give each output a "
                       "name of its own",
                       out, *first));
        }
    }
}

}  // namespace

std::optional<FrameRange> FramesRead(const FramePlan& plan, const FrameSource* source) {
    FrameRange read = plan.range;
    if (plan.wiped && source == plan.layer.get()) {
        read.last = std::min(read.last, plan.wiped->last);
    } else if (plan.wiped && source == plan.background.get()) {
        read.first = std::max(read.first, plan.wiped->first);
    } else if (plan.wiped) {
        read = {std::max(read.first, plan.wiped->first), std::min(read.last, plan.wiped->last)};
    }
    if (read.first > read.last) {
        return std::nullopt;
    }
    return read;
}

void RefuseToOverwriteInputs(const FramePlan& plan) {
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const FrameSource* source :
         {plan.layer.get(), plan.gradient.get(), plan.background.get()}) {
        const std::optional<FrameRange> read =
            source ? FramesRead(plan, source) : std::optional<FrameRange>();
        if (!read) {
            continue;
        }
        for (const std::string& name : source->Files(*read)) {
            struct stat info {};
            if (::stat(name.c_str(), &info) == 0) {
                inputs.emplace(std::pair{info.st_dev, info.st_ino}, name);
            }
        }
    }
    const std::vector<std::string> outputs = plan.sink->Files(plan.range);
    RefuseOutputsNamedTwice(outputs);
    for (const std::string& out : outputs) {
        struct stat info {};
        if (::stat(out.c_str(), &info) != 0) {
            continue;
        }
        const auto input = inputs.find({info.st_dev, info.st_ino});
        if (input != inputs.end()) {
            throw Failure(Format("cannot write {}: it is the input {}; refusing to overwrite it",
                                 out, input->second));
        }
    }
}

void RenderFrames(const hostsim::LoadedEffect& effect, const FramePlan& plan) {
    const int total = plan.range.last - plan.range.first + 1;
    Progress progress(total, plan.progress);
    const std::pair<int, int> layerSize = plan.layer->SizeAt(plan.range.first);
    const int ahead = std::clamp(plan.jobs, 1, total) + 2;
    for (FrameSource* source : {plan.layer.get(), plan.gradient.get(), plan.background.get()}) {
        const std::optional<FrameRange> read =
            source ? FramesRead(plan, source) : std::optional<FrameRange>();
        if (read) {
            source->Begin(read->first, ahead);
        }
    }
    std::atomic<std::int32_t> next{plan.range.first};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::optional<std::pair<std::int32_t, std::string>> failure;  // lowest failing frame

    auto work = [&] {
        for (;;) {
            const std::int32_t frame = next++;
            if (frame > plan.range.last || stop) {
                ReturnFreedFrames();
                return;
            }
            // Frames after a failed one would wait for it in a sink that
            // writes in order: it is abandoned.
            auto fail = [&](std::string why) {
                std::lock_guard lock(failureMutex);
                plan.sink->Abandon();
                stop = true;
                if (!failure || frame < failure->first) {
                    failure.emplace(frame, std::move(why));
                }
            };
            try {
                RenderFrame(effect, plan, frame, layerSize);
                progress.FrameDone();
            } catch (const SinkAbandoned&) {
                return;  // another frame failed first and says why
            } catch (const OutOfMemory& e) {
                fail(Format("{} to render frame {}", e.what(), frame));
            } catch (const std::bad_alloc&) {
                fail(Format("not enough memory to render frame {}", frame));
            } catch (const std::exception& e) {
                fail(e.what());
            }
        }
    };
    const int workers = std::clamp(plan.jobs, 1, total);
    std::vector<std::thread> threads;
    auto joinAll = [&] {
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (int i = 1; i < workers; ++i) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error& e) {
        // The jobs that did start finish the frame in hand and stop; the
        // run fails as a whole rather than as fewer jobs than were asked.
        {
            std::lock_guard lock(failureMutex);
            plan.sink->Abandon();
            stop = true;
        }
        joinAll();
        throw Failure(Format("cannot start {} ({} started): {}; try fewer --jobs",
                             Counted(workers, "job"), threads.size() + 1, e.code().message()));
    }
    // A gradient that is one picture for every frame is made into the
    // host's form here while the other jobs read their first layers,
    // rather than by the first of them to need it while the rest wait.
    if (const std::optional<FrameRange> read =
            plan.gradient ? FramesRead(plan, plan.gradient.get()) : std::nullopt) {
        try {
            plan.gradient->Prepare(
                FrameWant{layerSize.first, layerSize.second, plan.deep, plan.fit});
        } catch (const std::exception&) {
            // Met again, and reported, by the first frame that needs it.
        }
    }
    work();
    joinAll();
    progress.Finish();
    if (failure) {
        throw Failure(failure->second);
    }
}

}  // namespace mvs::cli
