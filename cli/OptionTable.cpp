/*
 * Declares the whole command line as a CLI11 app with its subcommands. BuildApp creates them and
 * passes those that render frames to shared helpers: first the frame options, then, for the two
 * commands with a time line, the timeline options, which look up options the first helper
 * registered. Nothing is parsed here: the options are bound to fields of the caller's Commands and
 * fill them when the app parses. The control facts, if given, shape only the help text.
 */
#include "cli/OptionTable.h"

#include <tuple>

#include "cli/Choices.h"
#include "cli/Maps.h"
#include "cli/OptionKinds.h"
#include "cli/Options.h"
#include "cli/SoundOptions.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// Far more threads than any machine has cores: more only exhausts the
// process's threads or address space before a frame is drawn.
constexpr int kMostThreads = 1024;

// One text for the frame commands, map, maps and join, so that the flag reads the same in each.
constexpr const char kNoOverwriteHelp[] =
    "refuse, before any work, to write over an existing file (for a pattern: any frame of the "
    "range); by default outputs are overwritten";

// Each candidate is added with a space before it, in the order DefaultModuleCandidates gives, and
// the bracket opened in the first piece is closed at the end.
std::string ModuleHelp() {
    std::string help = "plug-in module file to load (default: the first that exists of";
    for (const std::string& candidate : DefaultModuleCandidates()) {
        help += " " + candidate;
    }
    return help + ")";
}

// The tail of a control's help line. Without facts it points to the module instead of giving
// numbers. The default is cut to four significant digits, so 33.3333 shows as 33.33; `unit`
// carries its own leading space.
std::string Range(const std::optional<SliderFacts>& facts, const char* unit) {
    if (!facts) {
        return " (default and range: the module's)";
    }
    return Format(" ({}..{}{}, default {:.4g})", facts->min, facts->max, unit, facts->defaultValue);
}

// The commands that render frames: one, a sequence, or an edit of two
// clips (whose inputs are its arguments A and B).
enum class Frames { One, Sequence, Edit };

// Options every frame-rendering command takes.
void AddFrameOptions(CLI::App& command, FrameOptions& options, Frames frames,
                     const std::optional<ControlFacts>& facts) {
    // True for an edit as well: both kinds read runs of frames, so they share the input note, the
    // --out wording and the separate start options below.
    const bool sequence = frames != Frames::One;
    const char* inputNote = sequence ? " (a frame pattern such as clip_%04d.png, or a movie)"
                                     : " (a movie: frame --frame of it)";
    // An edit's clips are positional arguments, yet they fill the same two fields as --layer and
    // --over do in the other commands. A is the layer that is wiped and B is what lies under it.
    if (frames == Frames::Edit) {
        command
            .add_option("A", options.layer, Format("the clip the edit starts with{}", inputNote))
            ->required()
            ->type_name("FILE");
        command.add_option("B", options.over, Format("the clip it ends with{}", inputNote))
            ->required()
            ->type_name("FILE");
    } else {
        command.add_option("--layer", options.layer, Format("image to wipe{}", inputNote))
            ->required()
            ->type_name("FILE");
    }
    // The words, number forms and containers in the help come from tables, so a new table entry
    // shows up here without a change to the text.
    const std::string words = Joined(
        kGradientWords,
        [](const GradientWord& word) { return Format("'{}' for {}", word.name, word.meaning); },
        ", ");
    command
        .add_option("--gradient", options.gradient,
                    Format("image whose property orders the wipe{}; a built-in map ({}); {}",
                           inputNote, BuiltInMapSyntax(), words))
        ->capture_default_str()
        ->type_name("FILE|MAP");
    const std::string forms = Joined(
        kFrameNumberForms, [](const char* form) { return form; }, ", ", " or ");
    const std::string containers = Joined(
        kMovieContainers, [](const MovieContainer& container) { return container.extension; },
        ", ");
    command.add_option(
        "--out", options.out,
        sequence
            ? Format("output frames, a pattern with {}, e.g. out/wipe_%04d.png, or a movie ({})",
                     forms, containers)
            : "output image; the format follows the extension");
    // Fetched again by name to finish the option just added; get_option throws if no option of
    // that name is registered.
    command.get_option("--out")->required()->type_name("FILE");
    // An edit has already bound options.over to its required argument B, so only the other
    // commands offer it as an option, and there it may be left out.
    if (frames != Frames::Edit) {
        command
            .add_option("--over", options.over,
                        Format("composite the wiped layer over this background image{}", inputNote))
            ->type_name("FILE");
    }
    // The three controls below are optionals that Number sets only when the option is given, so a
    // value left out stays distinct from a typed 0. Their ranges are shown in the help but not
    // checked here.
    Number(command, "--completion", options.values.completionPercent,
           "how far the wipe has gone, in percent" +
               Range(facts ? std::optional(facts->completion) : std::nullopt, " %"),
           "PCT");
    Number(command, "--softness", options.values.softnessPercent,
           "width of the soft border, in percent" +
               Range(facts ? std::optional(facts->softness) : std::nullopt, " %"),
           "PCT");
    Number(command, "--blur", options.values.blurPixels,
           "blur of the property field, in pixels" +
               Range(facts ? std::optional(facts->blur) : std::nullopt, " px"),
           "PX");
    // The fixed list and wording serve when no facts were given. With facts, both are replaced by
    // the module's own property names and default. The name typed is stored without a check at
    // this point.
    std::string properties = "red, green, blue, alpha, luminance, lightness, hue or saturation";
    std::string propertyDefault = "the module's";
    if (facts) {
        properties.clear();
        for (const std::string& name : facts->properties) {
            properties += (properties.empty() ? "" : ", ") + name;
        }
        propertyDefault = facts->defaultProperty;
    }
    command
        .add_option("--property", options.values.property,
                    Format("gradient measure: {} (default {})", properties, propertyDefault))
        ->type_name("NAME");
    command.add_flag("--auto-softness", options.values.autoSoftness,
                     Format("widen the border with the speed of Completion (default {})",
                            facts && facts->autoSoftness ? "on" : "off"));
    command.add_flag("--invert", options.values.invert,
                     Format("wipe the highest values first (default {})",
                            facts && facts->invert ? "on" : "off"));
    Choice(command, "--depth", options.depth, kDepths,
           "bits per channel of the render and the output (default: 16 when the layer "
           "has more than 8, else 8)");
    Choice(command, "--fit", options.fit, kFitModes,
           "how a gradient or background of another size is brought to the layer's size: "
           "stretch (default), or fit / fill keeping the aspect ratio, centred");
    Value(
        command, "--downsample",
        [&options](const std::string& text) {
            // Both scales are assigned together from one parse, so a text that ParseDownsample
            // refuses by throwing changes neither.
            std::tie(options.downsampleX, options.downsampleY) = ParseDownsample(text);
        },
        "render scale the images are already at, NX/DX,NY/DY (or one N/D for both)", "RATIO");
    Value(
        command, "--pixel-aspect",
        [&options](const std::string& text) {
            options.pixelAspect = ParseFraction(text, "--pixel-aspect");
        },
        "pixel aspect ratio N/D (default: the layer movie's sample aspect ratio, else 1/1)",
        "RATIO");
    // With these limits 0 is refused as too small and 2000 as too many, before any thread is
    // started.
    Count(command, "--threads", options.threads, "threads of each frame's pixel iteration", 1,
          kMostThreads);
    Whole(command, "--start", options.start,
          "number of the first input frame of patterns and movies (default 0): output frame k "
          "reads input frame START + k");
    if (sequence) {
        const bool edit = frames == Frames::Edit;
        // The start member is a reference on purpose. Whole keeps a reference to the optional it
        // is given and writes through it at parse time, long after this local array is gone.
        // Because the member refers to the field in options, that is what gets bound; a plain
        // optional here would leave the callback with a dangling reference.
        struct OwnStart {
            const char* option;
            const char* input;
            std::optional<std::int32_t>& start;
        };
        // Only the wording changes for an edit, where the inputs are called A and B; the fields
        // are the same. Each stays empty unless its option is given, which leaves --start in force
        // for that input.
        const OwnStart owns[] = {
            {"--layer-start", edit ? "A" : "the layer", options.layerStart},
            {"--gradient-start", "the gradient", options.gradientStart},
            {"--over-start", edit ? "B" : "the background", options.overStart}};
        for (const OwnStart& own : owns) {
            Whole(command, own.option, own.start,
                  Format("number of the first frame of {}, in place of --start for it", own.input));
        }
    }
    // The colour is parsed as the option is read, and the names in the help come from
    // kColourNames.
    Value(
        command, "--background",
        [&options](const std::string& text) { options.background = ParseColour(text); },
        Format("colour under wiped pixels when the output cannot hold alpha and nothing is "
               "--over: #rrggbb or a name: {} (default black)",
               Joined(
                   kColourNames, [](const Named<Colour>& colour) { return colour.name; }, ", ")),
        "COLOUR");
    command.add_flag("--keep-alpha-colour", options.keepAlphaColour,
                     "write the colour the effect leaves under wiped pixels, as before, where the "
                     "output has no alpha");
    command.add_option("--module", options.module, ModuleHelp())->type_name("FILE");
    command.add_flag("--no-overwrite", options.noOverwrite, kNoOverwriteHelp);
    Value(
        command, "--png-compression",
        [&options](const std::string& text) {
            // Checked in a local before it is stored, so "10", "-1" and "fast" get the same
            // refusal and the default level is kept.
            std::int32_t level = 0;
            if (!ParseWhole(text, level) || level < 0 || level > 9) {
                throw UsageFailure(Format("--png-compression {} is not a whole number 0..9", text));
            }
            options.pngCompression = level;
        },
        Format("zlib level of PNG output, 0 (none: fastest, largest) to 9 (smallest, slowest; "
               "default {})",
               kDefaultPngCompression),
        "0..9");
    Value(
        command, "--max-side",
        [&options](const std::string& text) {
            // There is a lower limit only; the upper one is what fits in 32 bits.
            std::int32_t side = 0;
            if (!ParseWhole(text, side) || side < 1) {
                throw UsageFailure(
                    Format("--max-side {} is not a whole number of 1 or more", text));
            }
            options.limit.side = side;
        },
        "largest width or height of an image read, in pixels (default 32768)", "N");
    Value(
        command, "--max-megapixels",
        [&options](const std::string& text) {
            std::int32_t megapixels = 0;
            if (!ParseWhole(text, megapixels) || megapixels < 1 || megapixels > 1000000) {
                throw UsageFailure(
                    Format("--max-megapixels {} is not a whole number 1..1000000", text));
            }
            // Widened to 64 bits before the multiplication: 3000 megapixels is already
            // 3,000,000,000, past what 32 bits hold, and the largest value accepted gives
            // 1,000,000,000,000.
            options.limit.pixels = std::int64_t{megapixels} * 1000000;
        },
        "largest width x height of an image read, in millions of pixels (default 268)", "N");
}

// How a movie's pictures are stored, beyond the encoder and its rate.
void AddEncodingOptions(CLI::App& command, EncodeOptions& encode) {
    command
        .add_option("--pix-fmt", encode.pixelFormat,
                    Format("pixel format of a movie output, any its encoder takes, e.g. {} "
                           "(default: the encoder's usual, or its --profile's)",
                           Joined(
                               kPixelFormatExamples, [](const char* name) { return name; }, ", ")))
        ->type_name("NAME");
    std::string profiles;
    for (const EncoderProfile& profile : kEncoderProfiles) {
        // A codec is named once, before its first profile, and counts as seen when its name
        // already occurs in the text built so far. Entries X a, X b, Y c give "X a, b; Y c". The
        // table must keep a codec's profiles next to each other: a later stray one would be listed
        // under the codec named last.
        const bool first = profiles.empty() || profiles.rfind(profile.codec) == std::string::npos;
        profiles +=
            first ? Format("{}{} {}", profiles.empty() ? "" : "; ", profile.codec, profile.profile)
                  : Format(", {}", profile.profile);
    }
    command
        .add_option("--profile", encode.profile,
                    Format("profile of a movie output's encoder: {} (default: ProRes 4444 or hq "
                           "by the pixel format, DNxHR HQ, else the encoder's)",
                           profiles))
        ->type_name("NAME");
    command.add_flag("--pad", encode.pad,
                     "write a size the pixel format cannot hold (an odd one in 4:2:0) by "
                     "repeating the last column and row, rather than refuse it");
}

// The options of a run of frames on a time line, shared by sequence and
// transition.
void AddTimelineOptions(CLI::App& seq, SequenceJob& sequence, Frames frames) {
    // A transition gets its length from its own required --duration, declared in BuildApp. Adding
    // --frames and a second --duration here would give it two lengths, and CLI11 throws when an
    // option name is added twice.
    const bool edit = frames == Frames::Edit;
    if (!edit) {
        Count(seq, "--frames", sequence.frames,
              "number of frames N (default: as many as the layer movie or pattern has from "
              "--start on)");
        // --frames has to be registered first, because excludes() is given the option found by
        // name. CLI11 then refuses a command line that has both.
        Value(
            seq, "--duration",
            [&sequence](const std::string& text) { sequence.durationText = text; },
            "length in place of --frames: frames, seconds (2s) or a timecode HH:MM:SS:FF", "TIME")
            ->excludes(seq.get_option("--frames"));
    }
    // Kept as text, since a key in seconds becomes a frame number only at a known rate, and --fps
    // may come later on the command line: 1.5s is frame 36 at 24 frames per second. The exclusion
    // looks up --completion, so AddFrameOptions must have run on this command before.
    Value(
        seq, "--keys", [&sequence](const std::string& text) { sequence.keysText = text; },
        Format("Completion keys KEY:PERCENT,... in increasing order, a KEY a frame, seconds "
               "(1.5s) or a timecode HH:MM:SS:FF (HH:MM:SS;FF drop-frame at 29.97 and 59.94){}; "
               "held before the first and after the last",
               edit ? ", from the transition's start (default 0:0 on its first frame, 100 on its "
                      "last)"
                    : ""),
        "KEYS")
        ->excludes(seq.get_option("--completion"));
    Value(
        seq, "--fps",
        [&sequence](const std::string& text) { sequence.fps = ParseRate(text, "--fps"); },
        Format("frames per second, the time scale and the output movie's rate: 24, N/D such as "
               "30000/1001, or {} (default: the {} rate, else 24); movies of another rate "
               "are read by time",
               Joined(
                   kNamedRates, [](const Named<Fraction>& rate) { return rate.name; }, ", "),
               edit ? "A movie's, else B's" : "layer movie's"),
        "RATE");
    // Also kept as text: whether A-B fits depends on N, which may come from the layer's length and
    // not from an option.
    seq.add_option("--range", sequence.rangeText,
                   "render only frames A-B of the N, identical to the same frames of a full run "
                   "(for splitting across machines; a movie output holds just those frames, "
                   "for 'join')")
        ->type_name("A-B");
    Choice(seq, "--ease", sequence.ease, kEases,
           "shape of Completion between keys (default linear)");
    // This multiplies with --threads, which counts the threads within one frame: 4 jobs of 8
    // threads can ask for 32 at once. Each of the two is limited on its own, not their product.
    Count(seq, "--jobs", sequence.jobs,
          "frames rendered at once (default: one per core, at most 6 into a movie)", 1,
          kMostThreads);
    seq.add_option("--contact-sheet", sequence.contactSheet,
                   "also write all rendered frames tiled in one image");
    Whole(seq, "--out-start", sequence.outStart,
          "number of the first output frame file (default 0)");
    seq.add_option("--codec", sequence.encode.codec,
                   Format("encoder of a movie output (default by container: {})",
                          DefaultEncoders(kMovieContainers)))
        ->type_name("NAME");
    // Number checks only that this is a number. The valid range depends on the encoder, which
    // --codec or the output's extension decides, so it cannot be tested while this one option is
    // read.
    Number(seq, "--quality", sequence.encode.quality,
           "the encoder's own rate control: CRF 0..51 for H.264 and HEVC (default 18), 0..63 for "
           "VP9 (default 30), qscale 1..64 for ProRes (default: the encoder's) and 1..31 for "
           "others; DNxHR's rate is its profile's; FFV1 is lossless",
           "Q");
    AddEncodingOptions(seq, sequence.encode);
    // The sound options are the same for both commands; only the description of the crossfade
    // differs.
    AddSoundOptions(seq, sequence.sound,
                    edit ? "A's sound crossfaded into B's over the transition"
                         : "the layer's sound crossfaded into the background's over the sequence");
}

}  // namespace

// The app returned holds references into `c`, so `c` must stay in place and outlive parsing.
// `facts` is needed only during this call, as its values are copied into the help strings. Fields
// of `c` that show a default in the help must be set before the call.
std::unique_ptr<CLI::App> BuildApp(Commands& c, const std::optional<ControlFacts>& facts) {
    auto app = std::make_unique<CLI::App>(
        "Morvenshutter: wipes a layer away in the order of another image's property.\n"
        "Loads the plug-in module through the host stand-in and renders images and movies.",
        "morvenshutter");
    // MVS_VERSION is joined to the text before it by the compiler, so it must be defined as a
    // string literal.
    app->set_version_flag("--version", "morvenshutter " MVS_VERSION);
    app->require_subcommand(1);
    // The tool's own options are taken after the command too.
    app->fallthrough();
    // Subcommands copy the fallthrough setting from the app when they are created, so it has to be
    // set before the first add_subcommand. That is what lets "render --verbose" reach this flag.
    app->add_flag("--verbose", c.verbose,
                  "show the image and movie libraries' own log lines on stderr (otherwise the "
                  "tool says in its own words what failed)");

    // The command pointers kept in `c` are owned by the app and are valid only as long as it
    // lives.
    c.renderCommand = app->add_subcommand("render", "render one frame");
    AddFrameOptions(*c.renderCommand, c.render.frame, Frames::One, facts);
    // The lower limit is 0 here, not Count's usual 1, because frames are numbered from 0.
    Count(*c.renderCommand, "--frame", c.render.frameNumber,
          "the frame of movie inputs to render (default 0), after --start", 0);
    c.renderCommand->footer(
        "Example:\n  morvenshutter render --layer shot.png --gradient radial --completion 40 "
        "--softness 15 --out wiped.png");

    c.sequenceCommand =
        app->add_subcommand("sequence", "render frames 0..N-1 with Completion keyed over time");
    // The order of these two calls matters: the timeline options exclude --completion, which the
    // frame options register.
    AddFrameOptions(*c.sequenceCommand, c.sequence.frame, Frames::Sequence, facts);
    AddTimelineOptions(*c.sequenceCommand, c.sequence, Frames::Sequence);
    CLI::App& seq = *c.sequenceCommand;
    seq.footer(
        "Example:\n  morvenshutter sequence --layer a.mp4 --over b.mp4 --gradient linear:angle=0 "
        "--keys 0:0,2s:100 --softness 10 --out wipe.mp4");

    // The edit job holds a whole sequence job, so the helpers that fill a sequence fill this one
    // too, with Frames::Edit choosing the wording and the options left out.
    c.transitionCommand = app->add_subcommand(
        "transition",
        "the whole edit: A up to the transition, A wiped away over B while they overlap, then "
        "the rest of B");
    CLI::App& edit = *c.transitionCommand;
    AddFrameOptions(edit, c.edit.sequence.frame, Frames::Edit, facts);
    // Stored in the edit job, not in the sequence job's durationText, and still unparsed, because
    // seconds and timecodes need the frame rate.
    Value(
        edit, "--duration", [&c](const std::string& text) { c.edit.durationText = text; },
        "length of the transition: frames, seconds (2s) or a timecode HH:MM:SS:FF", "TIME")
        ->required();
    Value(
        edit, "--at", [&c](const std::string& text) { c.edit.atText = text; },
        "where in A the transition starts, a time as --duration's (default: A's end minus "
        "--duration)",
        "TIME");
    // Called after AddFrameOptions for the same reason as in sequence. The edit kind keeps it from
    // declaring --duration again.
    AddTimelineOptions(edit, c.edit.sequence, Frames::Edit);
    edit.footer(
        "Example:\n  morvenshutter transition a.mp4 b.mp4 --duration 2s --gradient "
        "linear:angle=30 --softness 10 --out edit.mp4");

    c.demoCommand = app->add_subcommand(
        "demo", "render a short transition between built-in pictures, with a contact sheet");
    // A directory here, not a file or pattern as for the other commands. The default shown is the
    // value outDir holds at this moment.
    c.demoCommand->add_option("--out", c.demo.outDir, "directory for the frames (made if missing)")
        ->capture_default_str();
    Count(*c.demoCommand, "--threads", c.demo.threads, "threads of each frame's pixel iteration", 1,
          kMostThreads);
    c.demoCommand->add_option("--module", c.demo.module, ModuleHelp());

    c.aboutCommand =
        app->add_subcommand("about", "print the effect's registration, parameters and about text");
    c.aboutCommand->add_option("--module", c.about.module, ModuleHelp());

    // Takes no frame options: the picture is drawn from the map's name and a size alone, so both
    // are required and no layer is asked for.
    c.mapCommand = app->add_subcommand("map", "write a built-in wipe map as a 16-bit image");
    c.mapCommand->add_option("name", c.map.name, Format("the map: {}", BuiltInMapSyntax()))
        ->required()
        ->type_name("NAME");
    c.mapCommand->add_option("--size", c.mapSize, "size of the map")->required()->type_name("WxH");
    c.mapCommand->add_option("--out", c.map.out, "output image")->required();
    c.mapCommand->add_flag("--no-overwrite", c.map.noOverwrite, kNoOverwriteHelp);
    c.mapCommand->footer(
        "Example:\n  morvenshutter map clock:start=90,cw --size 1920x1080 "
        "--out clock.png");

    c.mapsCommand = app->add_subcommand(
        "maps", "list the built-in maps with their parameters and defaults, or draw them");
    // Without --sheet the command just lists the maps; the two options after it matter only when a
    // sheet is drawn.
    c.mapsCommand
        ->add_option("--sheet", c.maps.sheet,
                     "draw every map side by side with its name under it into this image")
        ->type_name("FILE");
    // Unlike the map command's --size this may be left out, and the help shows the value sheetSize
    // already has.
    c.mapsCommand->add_option("--size", c.sheetSize, "size of each map on the sheet")
        ->capture_default_str()
        ->type_name("WxH");
    c.mapsCommand->add_flag("--no-overwrite", c.maps.noOverwrite, kNoOverwriteHelp);
    c.mapsCommand->footer("Example:\n  morvenshutter maps --sheet maps.png --size 320x180");

    c.joinCommand = app->add_subcommand(
        "join",
        "join the chunk movies of one sequence (sequence --range) into one, in frame "
        "order, copying their packets");
    // A positional list takes the loose arguments, so file names expanded by the shell from
    // part_*.mkv all land here; --out is a named option and so is not mistaken for a chunk.
    c.joinCommand->add_option("chunks", c.join.chunks, "the chunk movies, in any order")
        ->required()
        ->type_name("MOVIE");
    c.joinCommand->add_option("--out", c.join.out, "the joined movie")
        ->required()
        ->type_name("FILE");
    c.joinCommand->add_flag("--no-overwrite", c.join.noOverwrite, kNoOverwriteHelp);
    c.joinCommand->footer("Example:\n  morvenshutter join part_*.mkv --out whole.mkv");
    return app;
}

}  // namespace mvs::cli
