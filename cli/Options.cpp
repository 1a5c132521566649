#include "cli/Options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include <CLI/CLI.hpp>

#include "cli/Text.h"

namespace mvs::cli {
namespace {

template <class T>
bool ParseWhole(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && stop == end && !text.empty();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string ModuleHelp() {
    std::string help = "plug-in module file to load (default: the first that exists of";
    for (const std::string& candidate : DefaultModuleCandidates()) help += " " + candidate;
    return help + ")";
}

// Options every frame-rendering command takes.
void AddFrameOptions(CLI::App& command, FrameOptions& options, bool sequence) {
    const char* patternNote = sequence ? " (may be a frame pattern such as clip_%04d.png)" : "";
    command.add_option("--layer", options.layer, Format("image to wipe{}", patternNote))
        ->required();
    command
        .add_option("--gradient", options.gradient,
                    Format("image whose property orders the wipe{}; 'self' for the layer "
                           "itself, 'none' for no layer",
                           patternNote))
        ->capture_default_str();
    command.add_option("--out", options.out,
                       sequence ? "output frames, a pattern with %d or %0Nd, e.g. out/wipe_%04d.png"
                                : "output image; the format follows the extension");
    command.get_option("--out")->required();
    command.add_option(
        "--over", options.over,
        Format("composite the wiped layer over this background image{}", patternNote));
    command.add_option("--completion", options.values.completionPercent,
                       "how far the wipe has gone, in percent (default: the module's)");
    command.add_option("--softness", options.values.softnessPercent,
                       "width of the soft border, in percent (default: the module's)");
    command.add_option("--blur", options.values.blurPixels,
                       "blur of the property field, in pixels (default: the module's)");
    command.add_option("--property", options.values.property,
                       "gradient measure: red, green, blue, alpha, luminance, lightness, hue "
                       "or saturation (default: the module's)");
    command.add_flag("--auto-softness", options.values.autoSoftness,
                     "widen the border with the speed of Completion");
    command.add_flag("--invert", options.values.invert, "wipe the highest values first");
    command
        .add_option("--depth", options.depth,
                    "bits per channel of the render and the output (default: 16 when the "
                    "layer file has more than 8, else 8)")
        ->check(CLI::IsMember({8, 16}));
    command
        .add_option("--fit", options.fit,
                    "how a gradient or background of another size is brought to the layer's "
                    "size: stretch, or fit / fill keeping the aspect ratio, centred")
        ->transform(
            CLI::CheckedTransformer(
                std::map<std::string, FitMode>{
                    {"stretch", FitMode::Stretch}, {"fit", FitMode::Fit}, {"fill", FitMode::Fill}},
                CLI::ignore_case)
                .description(""))
        ->type_name("stretch|fit|fill")
        ->default_str("stretch");
    command
        .add_option_function<std::string>(
            "--downsample",
            [&options](const std::string& text) {
                std::tie(options.downsampleX, options.downsampleY) = ParseDownsample(text);
            },
            "render scale the images are already at, NX/DX,NY/DY (or one N/D for both)")
        ->type_name("RATIO");
    command
        .add_option_function<std::string>(
            "--pixel-aspect",
            [&options](const std::string& text) {
                options.pixelAspect = ParseFraction(text, "--pixel-aspect");
            },
            "pixel aspect ratio N/D")
        ->type_name("RATIO");
    command.add_option("--threads", options.threads, "threads of each frame's pixel iteration")
        ->check(CLI::PositiveNumber);
    command.add_option("--module", options.module, ModuleHelp());
    command
        .add_option("--png-compression", options.pngCompression,
                    "zlib level of PNG output, 0 (none, fastest, largest) to 9 (smallest, "
                    "slowest)")
        ->check(CLI::Range(0, 9))
        ->capture_default_str();
    command
        .add_option("--max-side", options.limit.side,
                    "largest width or height of an image read, in pixels")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command
        .add_option_function<std::int64_t>(
            "--max-megapixels",
            [&options](std::int64_t megapixels) { options.limit.pixels = megapixels * 1000000; },
            "largest width x height of an image read, in millions of pixels (default: 268)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000}));
}

}  // namespace

std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back((self.parent_path() / MVS_MODULE_FILE_NAME).string());
    candidates.emplace_back(MVS_BUILT_MODULE);
    return candidates;
}

std::int32_t FixedFromPercent(double percent) {
    // 65536 first: a power of two, so only the division rounds.
    return static_cast<std::int32_t>(std::round(percent * 65536.0 / 100.0));
}

std::int32_t FixedFromPixels(double pixels) {
    return static_cast<std::int32_t>(std::round(pixels * 65536.0));
}

Fraction ParseFraction(std::string_view text, std::string_view option) {
    const std::vector<std::string_view> parts = Split(text, '/');
    Fraction ratio;
    std::uint32_t den = 1;
    const bool good = parts.size() <= 2 && ParseWhole(parts[0], ratio.num) &&
                      (parts.size() == 1 || ParseWhole(parts[1], den));
    if (!good || ratio.num <= 0 || den == 0)
        throw Failure(Format("{} '{}' is not a positive ratio N/D", option, text));
    ratio.den = den;
    return ratio;
}

std::pair<Fraction, Fraction> ParseDownsample(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, ',');
    if (parts.size() > 2) throw Failure(Format("--downsample '{}' is not NX/DX,NY/DY", text));
    const Fraction x = ParseFraction(parts[0], "--downsample");
    return {x, parts.size() == 2 ? ParseFraction(parts[1], "--downsample") : x};
}

std::vector<FrameKey> ParseKeys(std::string_view text) {
    std::vector<FrameKey> keys;
    for (std::string_view item : Split(text, ',')) {
        const std::size_t colon = item.find(':');
        FrameKey key{};
        if (colon == std::string_view::npos || !ParseWhole(item.substr(0, colon), key.frame) ||
            !ParseWhole(item.substr(colon + 1), key.percent) || !std::isfinite(key.percent))
            throw Failure(Format("--keys: '{}' is not FRAME:PERCENT", item));
        if (!keys.empty() && key.frame <= keys.back().frame)
            throw Failure(Format("--keys out of order: frame {} comes after frame {}", key.frame,
                                 keys.back().frame));
        keys.push_back(key);
    }
    return keys;
}

FrameRange ParseRange(std::string_view text, std::int32_t frames) {
    const std::size_t dash = text.find('-', 1);
    FrameRange range{};
    const bool good = dash == std::string_view::npos
                          ? ParseWhole(text, range.first)
                          : ParseWhole(text.substr(0, dash), range.first) &&
                                ParseWhole(text.substr(dash + 1), range.last);
    if (dash == std::string_view::npos) range.last = range.first;
    if (!good) throw Failure(Format("--range '{}' is not A-B", text));
    if (range.first < 0 || range.first > range.last || range.last >= frames)
        throw Failure(Format("--range {} is not inside frames 0-{} with A <= B", text, frames - 1));
    return range;
}

FramePattern::FramePattern(std::string text) : text_(std::move(text)) {
    const std::size_t percent = text_.find('%');
    std::size_t end = percent + 1;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    const bool good = percent != std::string::npos && end < text_.size() && text_[end] == 'd' &&
                      text_.find('%', percent + 1) == std::string::npos &&
                      (end == percent + 1 || text_[percent + 1] == '0');
    if (!good)
        throw Failure(Format("'{}' needs exactly one frame number placeholder, %d or %04d", text_));
    start_ = percent;
    length_ = end + 1 - percent;
    if (end > percent + 1)
        ParseWhole(std::string_view(text_).substr(percent + 1, end - percent - 1), width_);
}

std::string FramePattern::At(std::int32_t frame) const {
    std::string number = std::to_string(frame);
    if (number.size() < static_cast<std::size_t>(width_))
        number.insert(0, static_cast<std::size_t>(width_) - number.size(), '0');
    return text_.substr(0, start_) + number + text_.substr(start_ + length_);
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{
        "Morvenshutter: wipes a layer away in the order of another image's property.\n"
        "Loads the plug-in module through the host stand-in and renders image files.",
        "morvenshutter"};
    app.set_version_flag("--version", "morvenshutter " MVS_VERSION);
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("morvenshutter: error: ") + error.what() +
               "\nRun with --help for more information.\n";
    });

    RenderJob render;
    CLI::App* renderCommand = app.add_subcommand("render", "render one frame");
    AddFrameOptions(*renderCommand, render.frame, false);
    renderCommand->footer(
        "Example:\n  morvenshutter render --layer shot.png --gradient map.png --completion 40 "
        "--softness 15 --out wiped.png");

    SequenceJob sequence;
    CLI::App* sequenceCommand =
        app.add_subcommand("sequence", "render frames 0..N-1 with Completion keyed over time");
    AddFrameOptions(*sequenceCommand, sequence.frame, true);
    sequenceCommand->add_option("--frames", sequence.frames, "number of frames N")
        ->required()
        ->check(CLI::PositiveNumber);
    sequenceCommand
        ->add_option_function<std::string>(
            "--keys", [&sequence](const std::string& text) { sequence.keys = ParseKeys(text); },
            "Completion keys FRAME:PERCENT,... in increasing frame order; held before the "
            "first and after the last")
        ->type_name("KEYS")
        ->excludes(sequenceCommand->get_option("--completion"));
    sequenceCommand
        ->add_option_function<std::string>(
            "--fps",
            [&sequence](const std::string& text) { sequence.fps = ParseFraction(text, "--fps"); },
            "frames per second, the time scale: 24, or N/D such as 30000/1001")
        ->type_name("RATE")
        ->default_str("24");
    std::string rangeText;
    sequenceCommand->add_option("--range", rangeText,
                                "render only frames A-B of the N, identical to the same frames "
                                "of a full run (for splitting across machines)");
    sequenceCommand->add_option("--ease", sequence.ease, "shape of Completion between keys")
        ->transform(CLI::CheckedTransformer(
                        std::map<std::string, hostsim::Ease>{{"linear", hostsim::Ease::Linear},
                                                             {"in", hostsim::Ease::In},
                                                             {"out", hostsim::Ease::Out},
                                                             {"inout", hostsim::Ease::InOut}},
                        CLI::ignore_case)
                        .description(""))
        ->type_name("linear|in|out|inout")
        ->default_str("linear");
    sequenceCommand
        ->add_option("--jobs", sequence.jobs, "frames rendered at once (default: one per core)")
        ->check(CLI::PositiveNumber);
    sequenceCommand->add_option("--contact-sheet", sequence.contactSheet,
                                "also write all rendered frames tiled in one image");
    sequenceCommand->footer(
        "Example:\n  morvenshutter sequence --layer clip_%04d.png --gradient map.png --frames 48 "
        "--keys 0:0,47:100 --auto-softness --out out/wipe_%04d.png");

    DemoJob demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo", "render a short transition from built-in pictures, with a contact sheet");
    demoCommand->add_option("--out", demo.outDir, "directory for the frames (made if missing)")
        ->capture_default_str();
    demoCommand->add_option("--threads", demo.threads, "threads of each frame's pixel iteration")
        ->check(CLI::PositiveNumber);
    demoCommand->add_option("--module", demo.module, ModuleHelp());

    AboutJob about;
    CLI::App* aboutCommand =
        app.add_subcommand("about", "print the effect's registration, parameters and about text");
    aboutCommand->add_option("--module", about.module, ModuleHelp());

    try {
        app.parse(argc, argv);
        if (!rangeText.empty()) sequence.range = ParseRange(rangeText, sequence.frames);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0.
        return app.exit(error) == 0 ? 0 : kUsageStatus;
    } catch (const Failure& error) {
        // Raised by the value parsers inside CLI11's callbacks or after them.
        app.exit(CLI::ValidationError(error.what(), CLI::ExitCodes::ValidationError));
        return kUsageStatus;
    }
    if (renderCommand->parsed()) return Job{render};
    if (sequenceCommand->parsed()) return Job{sequence};
    if (demoCommand->parsed()) return Job{demo};
    return Job{about};
}

}  // namespace mvs::cli
