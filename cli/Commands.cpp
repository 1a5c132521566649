/*
 * Carries out a render, a sequence, a demo or a join by turning parsed options into a FramePlan
 * that RenderFrames works through. RunRender does a single frame from start to end, while
 * RunSequence settles rate, length and keys and leaves the rest to RunTimeline. Both fill the plan
 * in a fixed order: range and layer first, then FillPlan for the other inputs, then CheckInputs.
 * The plan only points at its sink, so the owner of the sink has to stay alive until rendering
 * ends. RunDemo goes through the command line parser into RunSequence, and RunJoin renders
 * nothing.
 */
#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/Effect.h"
#include "cli/Frames.h"
#include "cli/ImageWriting.h"
#include "cli/Maps.h"
#include "cli/MovieJoin.h"
#include "cli/Movies.h"
#include "cli/Options.h"
#include "cli/Pictures.h"
#include "cli/SheetTee.h"
#include "cli/SoundChoice.h"
#include "cli/Syntax.h"
#include "cli/Text.h"
#include "cli/Timeline.h"

namespace mvs::cli {
namespace {

namespace fs = std::filesystem;

// hardware_concurrency may return 0 when the number is unknown; the floor of 1 keeps thread and
// job counts usable.
int Cores() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The steady clock does not jump when the system time is changed, so the difference cannot be
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The parts of a plan that come straight from the shared options; the
// layer, which decides the depth and the size of a built-in map, is opened
// by the caller first.
void FillPlan(FramePlan& plan, const FrameOptions& options, bool patternsAllowed) {
    // The two words are compared before anything is opened, so a file with exactly such a name is
    // read as the word. In both cases plan.gradient stays null, and later code has to allow for
    // that.
    if (options.gradient == kGradientSelf) {
        plan.gradientKind = GradientKind::Self;
    } else if (options.gradient == kGradientNone) {
        plan.gradientKind = GradientKind::None;
    } else {
        plan.gradientKind = GradientKind::Picture;
        SourceRequest request =
            InputRequest(options.gradient, "gradient", options, patternsAllowed);
        // The gradient is the one input that may name a built-in map. A map has no size of its
        // own, so it gets that of the layer at the first frame of the range; plan.layer and
        // plan.range must therefore be set before this call.
        request.mapsAllowed = true;
        std::tie(request.width, request.height) = plan.layer->SizeAt(plan.range.first);
        plan.gradient = OpenSource(request);
    }
    // A background already in the plan wins over --over, so a caller can bring its own.
    if (!options.over.empty() && !plan.background) {
        plan.background =
            OpenSource(InputRequest(options.over, "background", options, patternsAllowed));
    }
    plan.fit = options.fit;
    plan.downsampleX = options.downsampleX;
    plan.downsampleY = options.downsampleY;
    // A movie's pixels are the shape it says unless told otherwise, so the
    // blur and the soft border stay round on anamorphic pictures.
    plan.pixelAspect = options.pixelAspect.value_or(plan.layer->Tags().pixelAspect);
}

// Asks each source only for the frames the plan will read from it, so a gap outside the rendered
// range does not matter. FramesRead depends on the plan, which is why the range and all sources
// have to be in place first.
void CheckInputs(const FramePlan& plan) {
    for (const FrameSource* source :
         {plan.layer.get(), plan.gradient.get(), plan.background.get()}) {
        // Gradient and background may be null; an empty range then skips the check, as it does for
        // a source of which nothing is read.
        const std::optional<FrameRange> read =
            source ? FramesRead(plan, source) : std::optional<FrameRange>();
        if (read) {
            source->CheckFrames(*read);
        }
    }
    // Every layer frame at the first one's size, found before anything is written.
    if (const std::optional<FrameRange> read = FramesRead(plan, plan.layer.get())) {
        plan.layer->CheckOneSize(*read);
    }
}

// Two hex digits for each channel, with leading zeros: orange {255, 165, 0} gives #ffa500.
std::string ColourName(Colour c) {
    return Format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
}

// Where the sink cannot hold alpha and nothing is --over, the colours the
// effect leaves under wiped pixels would show: flatten over the background
// colour, and say so.
void ChooseFlatten(FramePlan& plan, const FrameOptions& options) {
    // Reads plan.sink and plan.background, so it runs after both are settled. When it returns here
    // plan.flatten stays as it was, and pixels are not put over a colour.
    if (plan.sink->HoldsAlpha() || plan.background || options.keepAlphaColour) {
        return;
    }
    plan.flatten = options.background;
    std::cerr << Format(
        "morvenshutter: {} cannot hold alpha: wiped pixels are shown over {} "
        "(--background; --keep-alpha-colour writes the effect's colours)\n",
        plan.sink->Describe(), ColourName(options.background));
}

// Holds what a single image and a sequence have in common; OpenSequenceSink adds the rest. The
// option says "no overwrite" and the request says "overwrite", hence the negation.
SinkRequest OutputRequest(const FrameOptions& options, bool perFrameFiles) {
    SinkRequest request;
    request.text = options.out;
    request.perFrameFiles = perFrameFiles;
    request.write.pngCompression = options.pngCompression;
    request.overwrite = !options.noOverwrite;
    return request;
}

// Completion that never moves is most likely a forgotten --keys.
void WarnIfCompletionHolds(const std::vector<FrameKey>& keys, const Timeline& timeline) {
    // With a transition only its frames count, otherwise the whole timeline. Both ends are
    // inclusive, so 0 to 23 is 24 frames.
    const FrameRange moving = timeline.wiped.value_or(FrameRange{0, timeline.frames - 1});
    const std::int32_t frames = moving.last - moving.first + 1;
    // One frame cannot show a movement, so a single-frame run gets no warning even without keys.
    if (keys.size() < 2 && frames > 1) {
        std::cerr << Format(
            "morvenshutter: warning: Completion holds one value over all {} frames{} ({}); give "
            "--keys with two keys or more for a wipe\n",
            frames, timeline.wiped ? " of the transition" : "",
            keys.empty() ? "no --keys" : "one key");
    }
}

// Relies on the keys being in frame order, because keys.back() is taken as the last one. It only
// prints; the keys are left as they are.
void WarnAboutKeys(const std::vector<FrameKey>& keys, FrameRange all) {
    if (keys.empty()) {
        return;
    }
    for (const FrameKey& key : keys) {
        if (key.frame > all.last) {
            std::cerr << Format(
                "morvenshutter: warning: the key at frame {} is beyond the last "
                "frame {}\n",
                key.frame, all.last);
        }
    }
    // The first frame that merely holds the last value. With frames 0-23, a last key at 20 reports
    // 21-23, one at 22 reports frame 23 alone, and one at 23 gives 24, which is past the end and
    // reports nothing. The maximum matters when all keys come before the range: a key at 5 and a
    // range from 10 start the report at 10, not 6.
    const std::int32_t held = std::max(keys.back().frame + 1, all.first);
    if (held == all.last) {
        std::cerr << Format(
            "morvenshutter: warning: frame {} is after the last key and holds its {} %\n", held,
            keys.back().percent);
    } else if (held < all.last) {
        std::cerr << Format(
            "morvenshutter: warning: frames {}-{} are after the last key and "
            "hold its {} %\n",
            held, all.last, keys.back().percent);
    }
}

}  // namespace

// The role both labels the request and selects which start option applies. Any role other than
// "layer" and "gradient" uses the background's start.
SourceRequest InputRequest(const std::string& text, const char* role, const FrameOptions& options,
                           bool patternsAllowed) {
    const std::string_view named = role;
    const std::optional<std::int32_t>& own = named == "layer"      ? options.layerStart
                                             : named == "gradient" ? options.gradientStart
                                                                   : options.overStart;
    SourceRequest request;
    request.text = text;
    request.role = role;
    request.patternsAllowed = patternsAllowed;
    // An input's own start replaces the shared --start and is not added to it. The delay is for
    // the gradient and the background only; the layer gets 0.
    request.start = own.value_or(options.start);
    request.delay = named == "layer" ? 0 : options.lateStart;
    request.limit = options.limit;
    return request;
}

// Opens and checks the output before the module is loaded or a picture is read, so an unusable
// --out fails early. File name patterns are not allowed for the inputs here, unlike in a sequence.
int RunRender(const RenderJob& job) {
    const FrameOptions& options = job.frame;
    if (IsMovieName(options.out)) {
        throw UsageFailure("render writes one image; use 'sequence' to write a movie");
    }
    const std::unique_ptr<FrameSink> sink = OpenSink(OutputRequest(options, false));
    sink->CheckWritable({job.frameNumber, job.frameNumber});
    // Zero or less means that no thread count was given; with one frame to render, all cores can
    // go to it.
    const int threads = options.threads > 0 ? options.threads : Cores();
    Effect effect(options.module, threads);
    effect.Apply(options.values);

    FramePlan plan;
    // Has to come before FillPlan, which sizes a built-in map by the first frame of the range.
    plan.range = {job.frameNumber, job.frameNumber};
    plan.layer = OpenSource(InputRequest(options.layer, "layer", options, false));
    FillPlan(plan, options, false);
    CheckInputs(plan);
    // Depth 0 follows the layer at this frame; otherwise 16 renders deep and any other value
    // renders 8-bit.
    plan.deep = options.depth != 0 ? options.depth == 16 : plan.layer->DeepAt(job.frameNumber);
    plan.sink = sink.get();
    RefuseToOverwriteInputs(plan);
    ChooseFlatten(plan, options);
    // An image file takes only the threads it may compress on.
    SinkFrames frames;
    frames.first = job.frameNumber;
    frames.count = 1;
    frames.threads = threads;
    sink->Open(frames);
    RenderFrames(effect.Loaded(), plan);
    return 0;
}

// Uses one file per frame where the output is not a movie, and adds the number of the first file
// and the encoder choices that only a sequence job carries.
std::unique_ptr<FrameSink> OpenSequenceSink(const SequenceJob& job) {
    SinkRequest output = OutputRequest(job.frame, true);
    output.outStart = job.outStart;
    output.encode = job.encode;
    return OpenSink(output);
}

// Settles everything that depends on the layer or the frame rate, then hands sink, plan and
// timeline to RunTimeline. It sets no timeline.wiped, so warnings about the keys there cover the
// whole length.
int RunSequence(const SequenceJob& job) {
    const FrameOptions& options = job.frame;
    std::unique_ptr<FrameSink> sink = OpenSequenceSink(job);

    FramePlan plan;
    plan.layer = OpenSource(InputRequest(options.layer, "layer", options, true));
    Timeline timeline;
    // An explicit --fps wins, then the layer's own rate, then 24. This has to be decided first,
    // since Conform, --duration and the keys below all take the rate.
    timeline.fps = job.fps ? *job.fps : plan.layer->Rate().value_or(Fraction{24, 1});
    plan.layer->Conform(timeline.fps);
    std::int32_t frames = job.frames;
    // A duration replaces --frames. It can come out as zero frames at the chosen rate, which must
    // be refused here because 0 means "not given" further down.
    if (!job.durationText.empty()) {
        frames = ParseTime(job.durationText, timeline.fps, "--duration");
        if (frames <= 0) {
            throw UsageFailure(Format("--duration {} is no frame at {} fps", job.durationText,
                                      RateText(timeline.fps)));
        }
    }
    // Without a length the layer has to supply it, which only a source with a picture for each
    // frame can do.
    if (frames == 0) {
        if (!plan.layer->PerFrame()) {
            throw UsageFailure("--frames is needed unless the layer is a movie or a pattern");
        }
        frames = plan.layer->FramesAvailable();
        if (frames <= 0) {
            throw Failure(Format("{} has no frames after --start {}", options.layer,
                                 options.layerStart.value_or(options.start)));
        }
    }
    timeline.frames = frames;
    if (!job.durationText.empty()) {
        // The end as typed is kept beside the frame count, for KeysOnFrames to place keys by.
        timeline.end = TimePlace(job.durationText, timeline.fps);
    }
    if (!job.keysText.empty()) {
        timeline.keys = ParseKeys(job.keysText, timeline.fps);
    }
    return RunTimeline(job, std::move(sink), std::move(plan), timeline);
}

// Takes over the sink and a plan whose layer is already open and conformed. What can be refused
// cheaply is checked before the effect is loaded, and the sink is opened only after the inputs are
// checked.
int RunTimeline(const SequenceJob& job, std::unique_ptr<FrameSink> sink, FramePlan plan,
                const Timeline& timeline) {
    const FrameOptions& options = job.frame;
    const std::int32_t frames = timeline.frames;
    const Fraction fps = timeline.fps;
    // Host times are 32-bit: frame × the rate's denominator must fit.
    if (static_cast<std::int64_t>(frames) * fps.den > INT32_MAX) {
        throw Failure(Format("--frames {} is too many at --fps {}/{}", frames, fps.num, fps.den));
    }
    // Keys are placed on the whole timeline and not on the range, so a part rendered alone has the
    // same completion at each frame as the full run.
    const std::vector<FrameKey> keys = KeysOnFrames(timeline.keys, frames, timeline.end);
    plan.range =
        job.rangeText.empty() ? FrameRange{0, frames - 1} : ParseRange(job.rangeText, frames);
    plan.wiped = timeline.wiped;

    sink->CheckWritable(plan.range);
    // The sheet is saved only after the last frame, so its path is checked now and not after a
    // long render.
    if (!job.contactSheet.empty()) {
        CheckOutputFile(job.contactSheet, options.noOverwrite);
    }
    // Built without a thread count: the right one depends on the number of jobs, which needs the
    // range and the sink. SetThreads supplies it below.
    Effect effect(options.module);
    effect.Apply(options.values);
    if (!keys.empty()) {
        effect.KeyCompletion(keys, fps, job.ease);
    }
    WarnAboutKeys(keys, timeline.wiped.value_or(FrameRange{0, frames - 1}));

    FillPlan(plan, options, true);
    // FillPlan has only just opened these two, so they still need the rate the layer was given
    // earlier. Either may be null.
    for (FrameSource* source : {plan.gradient.get(), plan.background.get()}) {
        if (source != nullptr) {
            source->Conform(fps);
        }
    }
    CheckInputs(plan);
    // Depth from frame 0 whatever the range, so every chunk of a split run
    // renders like the whole.
    plan.deep = options.depth != 0 ? options.depth == 16 : plan.layer->DeepAt(0);
    plan.fps = fps;
    const int count = plan.range.last - plan.range.first + 1;
    // More jobs than frames would stand idle, so the default is the least of cores, frames and
    // what the sink can take. With 8 cores, 3 frames and a sink that allows more, that is 3 jobs
    // with 8 / 3 = 2 threads each.
    plan.jobs = job.jobs > 0 ? job.jobs : std::min({Cores(), count, sink->MostJobs()});
    // A --jobs above the number of cores would divide to 0, for example 8 / 16, hence the floor of
    // 1.
    const int threads = options.threads > 0 ? options.threads : std::max(1, Cores() / plan.jobs);
    try {
        effect.Loaded().SetThreads(threads);
    } catch (const hostsim::ThreadsUnavailable& e) {
        throw Failure(Format("{}; try fewer --threads or --jobs", e.what()));
    }
    // Progress is shown only when stderr is a terminal, which keeps it out of logs and pipes.
    plan.progress = isatty(STDERR_FILENO) != 0;

    const auto [width, height] = plan.layer->SizeAt(plan.range.first);
    PictureTags tags = plan.layer->Tags();
    // The plan holds the aspect after any override from the options, so the output is tagged with
    // the shape that was used for rendering.
    tags.pixelAspect = plan.pixelAspect;
    const ChosenSound sound = ChooseSound(job, *sink, *plan.layer, plan.background.get(), frames,
                                          plan.range, fps, timeline.wiped);
    sink->Open({width, height, plan.deep, fps, plan.range.first, plan.jobs + 2, frames, tags,
                sound.movie, count, threads});
    std::cerr << sound.said;
    // The tee takes ownership of the sink that is already open, then takes its place. The plain
    // pointer is kept for SaveSheet, which is not reached through FrameSink here, and stays valid
    // as long as sink owns the tee.
    SheetTee* sheet = nullptr;
    if (!job.contactSheet.empty()) {
        auto tee = std::make_unique<SheetTee>(std::move(sink), job.contactSheet, width, height);
        sheet = tee.get();
        sink = std::move(tee);
    }
    // Must follow the wrapping above; set earlier, it would send the frames past the contact
    // sheet.
    plan.sink = sink.get();
    ChooseFlatten(plan, options);
    RefuseToOverwriteInputs(plan);

    WarnIfCompletionHolds(keys, timeline);
    // The time includes Finish, so work the sink still has to complete counts towards the reported
    // speed. The sheet is timed on its own.
    const auto start = std::chrono::steady_clock::now();
    RenderFrames(effect.Loaded(), plan);
    sink->Finish();
    const double seconds = SecondsSince(start);

    std::string sheetNote;
    if (sheet != nullptr) {
        const auto sheetStart = std::chrono::steady_clock::now();
        sheet->SaveSheet(count);
        sheetNote =
            Format(", contact sheet {} in {:.2f} s", job.contactSheet, SecondsSince(sheetStart));
    }
    std::cerr << Format(
        "morvenshutter: {} ({}-{}) rendered in {:.2f} s ({:.1f} fps), {}-bit, to {}{}\n",
        Counted(count, "frame"), plan.range.first, plan.range.last, seconds,
        seconds > 0 ? count / seconds : 0.0, plan.deep ? 16 : 8, sink->Summary(), sheetNote);
    // Takes the length of the whole timeline, not the count of this range, so files of other parts
    // of a split run are not taken for leftovers.
    const std::string left = sink->LeftBeyond(frames);
    if (!left.empty()) {
        std::cerr << "morvenshutter: warning: " << left << "\n";
    }
    return 0;
}

// Writes its own inputs, builds an argument list and runs it like a typed command. Failures in the
// run come out as exceptions, so the status is 0 whenever the end is reached.
int RunDemo(const DemoJob& job) {
    std::error_code error;
    // A directory that already exists is no error here; missing parents are made as well.
    fs::create_directories(job.outDir, error);
    if (error) {
        throw Failure(Format("cannot make directory {}: {}", job.outDir, error.message()));
    }

    // One second at 24 fps of a wipe from the centre outwards between two
    // built-in pictures, ordered by the grey map's red value: a soft,
    // slightly blurred border that widens while the eased wipe runs fastest.
    // The inputs go beside the frames, so the printed command redoes it.
    constexpr int kFrames = 24, kWidth = 480, kHeight = 270;
    const fs::path dir(job.outDir);
    const std::string layer = (dir / "layer.png").string(), over = (dir / "over.png").string(),
                      map = (dir / "map.png").string();
    SaveImage(TestCard(kWidth, kHeight), layer, ChannelType::UInt16);
    SaveImage(NightCard(kWidth, kHeight), over, ChannelType::UInt16);
    SaveImage(RadialGradient(kWidth, kHeight), map, ChannelType::UInt16);

    // The printed command is the very list the demo runs, through the
    // parser of the command line.
    const std::string out = (dir / "demo_%04d.png").string(),
                      sheet = (dir / "contact_sheet.png").string();
    // Frames count from 0, so the second key sits at 24 - 1 = 23 and the wipe is complete exactly
    // on the last frame.
    std::vector<std::string> args = {"morvenshutter",
                                     "sequence",
                                     "--layer",
                                     layer,
                                     "--over",
                                     over,
                                     "--gradient",
                                     map,
                                     "--frames",
                                     std::to_string(kFrames),
                                     "--keys",
                                     Format("0:0,{}:100", kFrames - 1),
                                     "--ease",
                                     "inout",
                                     "--softness",
                                     "8",
                                     "--auto-softness",
                                     "--property",
                                     "red",
                                     "--blur",
                                     "2",
                                     "--out",
                                     out,
                                     "--contact-sheet",
                                     sheet};
    if (!job.module.empty()) {
        args.insert(args.end(), {"--module", job.module});
    }
    if (job.threads > 0) {
        args.insert(args.end(), {"--threads", std::to_string(job.threads)});
    }
    // The pointers lead into the strings of args, so args must not grow or change from here until
    // parsing is done.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    const ParseOutcome parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (!std::holds_alternative<Job>(parsed) ||
        !std::holds_alternative<SequenceJob>(std::get<Job>(parsed))) {
        throw Failure("the demo's own command line was refused");
    }
    RunSequence(std::get<SequenceJob>(std::get<Job>(parsed)));

    std::string command;
    for (const std::string& arg : args) {
        // Quotes are added only where a listed character calls for them: a path with a blank in it
        // is printed between single quotes, while demo_%04d.png stays bare.
        const bool plain = arg.find_first_of(" '\"$\\*?&;|<>()") == std::string::npos;
        command += (command.empty() ? "" : " ") + (plain ? arg : "'" + arg + "'");
    }
    std::cout << Format("Wrote {} {} and the contact sheet {}\nTo render it again:\n  {}\n",
                        Counted(kFrames, "frame"), out, sheet, command);
    return 0;
}

// With noOverwrite an existing output is refused before the chunks are joined. Frames are reported
// from 0, so 48 joined frames print as 0-47.
int RunJoin(const JoinJob& job) {
    if (job.noOverwrite) {
        RefuseExisting({job.out});
    }
    const JoinedMovie joined = JoinMovies(job.chunks, job.out);
    std::cerr << Format("morvenshutter: {} joined, frames 0-{} ({}), into {}\n",
                        Counted(joined.chunks, "chunk"), joined.frames - 1, joined.codec, job.out);
    return 0;
}

}  // namespace mvs::cli
