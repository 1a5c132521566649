#include "cli/Options.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/Choices.h"
#include "cli/Effect.h"
#include "cli/Maps.h"
#include "cli/Movies.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

std::string ModuleHelp() {
    std::string help = "plug-in module file to load (default: the first that exists of";
    for (const std::string& candidate : DefaultModuleCandidates())
        help += " " + candidate;
    return help + ")";
}

// An option whose text is read by `read`, which throws Failure in the
// tool's words; CLI11's own conversions would show its internals.
CLI::Option* Value(CLI::App& command, const std::string& name,
                   std::function<void(const std::string&)> read, const std::string& help,
                   const std::string& type) {
    return command.add_option_function<std::string>(name, std::move(read), help)->type_name(type);
}

CLI::Option* Number(CLI::App& command, const std::string& name, std::optional<double>& value,
                    const std::string& help, const std::string& type) {
    return Value(
        command, name,
        [&value, name](const std::string& text) {
            double number = 0;
            if (!ParseNumber(text, number))
                throw UsageFailure(Format("{} = {} is not a number", name, text));
            value = number;
        },
        help, type);
}

CLI::Option* Count(CLI::App& command, const std::string& name, int& value, const std::string& help,
                   int least = 1) {
    return Value(
        command, name,
        [&value, name, least](const std::string& text) {
            std::int32_t number = 0;
            if (!ParseWhole(text, number) || number < least)
                throw UsageFailure(
                    Format("{} {} is not a whole number of {} or more", name, text, least));
            value = number;
        },
        help, "N");
}

CLI::Option* Whole(CLI::App& command, const std::string& name, std::int32_t& value,
                   const std::string& help) {
    return Value(
        command, name,
        [&value, name](const std::string& text) {
            if (!ParseWhole(text, value))
                throw UsageFailure(Format("{} {} is not a whole number", name, text));
        },
        help, "N");
}

// The names of a table's entries, a separator between each two and `last`
// before the last.
template <class Table, class NameOf>
std::string Joined(const Table& table, NameOf nameOf, const char* separator,
                   const char* last = nullptr) {
    std::string joined;
    const std::size_t count = std::size(table);
    std::size_t i = 0;
    for (const auto& entry : table) {
        if (i > 0) {
            joined += i + 1 == count && last ? last : separator;
        }
        joined += nameOf(entry);
        ++i;
    }
    return joined;
}

// A choice of a table, in any case: CLI11 checks and maps it; a refusal is
// worded as the tool's, with the choice meant when it is near one.
template <class T, std::size_t N>
CLI::Option* Choice(CLI::App& command, const std::string& name, T& value,
                    const Named<T> (&table)[N], const std::string& help) {
    std::vector<std::pair<std::string, T>> choices;
    std::vector<std::string> offered;
    for (const Named<T>& choice : table) {
        choices.emplace_back(choice.name, choice.value);
        offered.emplace_back(choice.name);
    }
    const CLI::Validator member = CLI::IsMember(offered, CLI::ignore_case);
    const CLI::Validator refuse(
        [member, name, offered](std::string& text) {
            if (!member(text).empty()) {
                throw UsageFailure(Format("{} {} is not one of {}{}", name, text,
                                          OIIO::Strutil::join(offered, ", "),
                                          DidYouMean(text, offered)));
            }
            return std::string();
        },
        "");
    // transform() puts a validator first: the refusal runs before the mapping.
    return command.add_option(name, value, help)
        ->transform(CLI::Transformer(choices, CLI::ignore_case).description(""))
        ->transform(refuse)
        ->type_name(OIIO::Strutil::join(offered, "|"));
}

std::string Range(const std::optional<SliderFacts>& facts, const char* unit) {
    if (!facts)
        return " (default and range: the module's)";
    return Format(" ({}..{}{}, default {:.4g})", facts->min, facts->max, unit, facts->defaultValue);
}

// Options every frame-rendering command takes.
void AddFrameOptions(CLI::App& command, FrameOptions& options, bool sequence,
                     const std::optional<ControlFacts>& facts) {
    const char* inputNote = sequence ? " (a frame pattern such as clip_%04d.png, or a movie)"
                                     : " (a movie: frame --frame of it)";
    command.add_option("--layer", options.layer, Format("image to wipe{}", inputNote))
        ->required()
        ->type_name("FILE");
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
    command.get_option("--out")->required()->type_name("FILE");
    command
        .add_option("--over", options.over,
                    Format("composite the wiped layer over this background image{}", inputNote))
        ->type_name("FILE");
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
    std::string properties = "red, green, blue, alpha, luminance, lightness, hue or saturation";
    std::string propertyDefault = "the module's";
    if (facts) {
        properties.clear();
        for (const std::string& name : facts->properties)
            properties += (properties.empty() ? "" : ", ") + name;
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
            std::tie(options.downsampleX, options.downsampleY) = ParseDownsample(text);
        },
        "render scale the images are already at, NX/DX,NY/DY (or one N/D for both)", "RATIO");
    Value(
        command, "--pixel-aspect",
        [&options](const std::string& text) {
            options.pixelAspect = ParseFraction(text, "--pixel-aspect");
        },
        "pixel aspect ratio N/D", "RATIO");
    Count(command, "--threads", options.threads, "threads of each frame's pixel iteration");
    Whole(command, "--start", options.start,
          "number of the first input frame of patterns and movies (default 0): output frame k "
          "reads input frame START + k");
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
    Value(
        command, "--png-compression",
        [&options](const std::string& text) {
            std::int32_t level = 0;
            if (!ParseWhole(text, level) || level < 0 || level > 9)
                throw UsageFailure(Format("--png-compression {} is not a whole number 0..9", text));
            options.pngCompression = level;
        },
        Format("zlib level of PNG output, 0 (none: fastest, largest) to 9 (smallest, slowest; "
               "default {})",
               kDefaultPngCompression),
        "0..9");
    Value(
        command, "--max-side",
        [&options](const std::string& text) {
            std::int32_t side = 0;
            if (!ParseWhole(text, side) || side < 1)
                throw UsageFailure(
                    Format("--max-side {} is not a whole number of 1 or more", text));
            options.limit.side = side;
        },
        "largest width or height of an image read, in pixels (default 32768)", "N");
    Value(
        command, "--max-megapixels",
        [&options](const std::string& text) {
            std::int32_t megapixels = 0;
            if (!ParseWhole(text, megapixels) || megapixels < 1 || megapixels > 1000000)
                throw UsageFailure(
                    Format("--max-megapixels {} is not a whole number 1..1000000", text));
            options.limit.pixels = std::int64_t{megapixels} * 1000000;
        },
        "largest width x height of an image read, in millions of pixels (default 268)", "N");
}

struct Commands {
    RenderJob render;
    SequenceJob sequence;
    DemoJob demo;
    AboutJob about;
    MapJob map;
    std::string mapSize;
    CLI::App *renderCommand = nullptr, *sequenceCommand = nullptr, *demoCommand = nullptr,
             *aboutCommand = nullptr, *mapCommand = nullptr;
};

std::unique_ptr<CLI::App> BuildApp(Commands& c, const std::optional<ControlFacts>& facts) {
    auto app = std::make_unique<CLI::App>(
        "Morvenshutter: wipes a layer away in the order of another image's property.\n"
        "Loads the plug-in module through the host stand-in and renders images and movies.",
        "morvenshutter");
    app->set_version_flag("--version", "morvenshutter " MVS_VERSION);
    app->require_subcommand(1);

    c.renderCommand = app->add_subcommand("render", "render one frame");
    AddFrameOptions(*c.renderCommand, c.render.frame, false, facts);
    Whole(*c.renderCommand, "--frame", c.render.frameNumber,
          "the frame of movie inputs to render (default 0), after --start");
    c.renderCommand->footer(
        "Example:\n  morvenshutter render --layer shot.png --gradient radial --completion 40 "
        "--softness 15 --out wiped.png");

    SequenceJob& sequence = c.sequence;
    c.sequenceCommand =
        app->add_subcommand("sequence", "render frames 0..N-1 with Completion keyed over time");
    CLI::App& seq = *c.sequenceCommand;
    AddFrameOptions(seq, sequence.frame, true, facts);
    Count(
        seq, "--frames", sequence.frames,
        "number of frames N (default: as many as the layer movie or pattern has from --start on)");
    Value(
        seq, "--keys", [&sequence](const std::string& text) { sequence.keysText = text; },
        "Completion keys KEY:PERCENT,... in increasing order, a KEY a frame, seconds (1.5s) or "
        "a timecode HH:MM:SS:FF; held before the first and after the last",
        "KEYS")
        ->excludes(seq.get_option("--completion"));
    Value(
        seq, "--fps",
        [&sequence](const std::string& text) { sequence.fps = ParseFraction(text, "--fps"); },
        "frames per second, the time scale and the output movie's rate: 24 or N/D such as "
        "30000/1001 (default: the layer movie's rate, else 24)",
        "RATE");
    seq.add_option("--range", sequence.rangeText,
                   "render only frames A-B of the N, identical to the same frames of a full run "
                   "(for splitting across machines)")
        ->type_name("A-B");
    Choice(seq, "--ease", sequence.ease, kEases,
           "shape of Completion between keys (default linear)");
    Count(seq, "--jobs", sequence.jobs, "frames rendered at once (default: one per core)");
    seq.add_option("--contact-sheet", sequence.contactSheet,
                   "also write all rendered frames tiled in one image");
    Whole(seq, "--out-start", sequence.outStart,
          "number of the first output frame file (default 0)");
    const std::string codecs = Joined(
        kMovieContainers,
        [](const MovieContainer& container) {
            return Format("{}{} for {}", container.codec, container.codecNote, container.extension);
        },
        ", ");
    seq.add_option("--codec", sequence.encode.codec,
                   Format("encoder of a movie output (default by container: {})", codecs))
        ->type_name("NAME");
    Number(seq, "--quality", sequence.encode.quality,
           "the encoder's own rate control: CRF for H.264 (default 18) and VP9 (default 30), "
           "qscale for ProRes (default: the encoder's); FFV1 is lossless",
           "Q");
    seq.footer(
        "Example:\n  morvenshutter sequence --layer a.mp4 --over b.mp4 --gradient linear:angle=0 "
        "--keys 0:0,2s:100 --softness 10 --out wipe.mp4");

    c.demoCommand = app->add_subcommand(
        "demo", "render a short transition between built-in pictures, with a contact sheet");
    c.demoCommand->add_option("--out", c.demo.outDir, "directory for the frames (made if missing)")
        ->capture_default_str();
    Count(*c.demoCommand, "--threads", c.demo.threads, "threads of each frame's pixel iteration");
    c.demoCommand->add_option("--module", c.demo.module, ModuleHelp());

    c.aboutCommand =
        app->add_subcommand("about", "print the effect's registration, parameters and about text");
    c.aboutCommand->add_option("--module", c.about.module, ModuleHelp());

    c.mapCommand = app->add_subcommand("map", "write a built-in wipe map as a 16-bit image");
    c.mapCommand->add_option("name", c.map.name, Format("the map: {}", BuiltInMapSyntax()))
        ->required()
        ->type_name("NAME");
    c.mapCommand->add_option("--size", c.mapSize, "size of the map")->required()->type_name("WxH");
    c.mapCommand->add_option("--out", c.map.out, "output image")->required();
    c.mapCommand->footer(
        "Example:\n  morvenshutter map clock:start=90,cw --size 1920x1080 "
        "--out clock.png");
    return app;
}

std::string OptionNames(const CLI::App& command) {
    std::string names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames())
            names += " --" + name;
    return names;
}

// CLI11's "arguments were not expected" in the tool's words, with the
// option the user likely meant.
std::string Unexpected(const CLI::App& app, const std::string& message) {
    const std::size_t colon = message.find(": ");
    const std::string listed = colon == std::string::npos ? message : message.substr(colon + 2);
    const std::vector<std::string> words = OIIO::Strutil::splits(listed);
    for (const std::string& word : words) {
        if (word.rfind("--", 0) != 0)
            continue;
        std::vector<std::string> names;
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->parsed())
                for (const CLI::Option* option : command->get_options())
                    for (const std::string& name : option->get_lnames())
                        names.push_back(name);
        const std::string typed = word.substr(2, word.find('=') - 2);
        const std::string closest = ClosestName(typed, names);
        return Format("unknown option {}{}", word,
                      closest.empty() ? "" : Format(", did you mean '--{}'?", closest));
    }
    return Format("unexpected argument{} {}", words.size() > 1 ? "s" : "", listed);
}

// Only --help needs the module's controls; a line that fails to load it
// still gets its help.
std::optional<ControlFacts> FactsForHelp(int argc, const char* const* argv) {
    std::string module;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        help = help || arg == "--help" || arg == "-h";
        if (arg == "--module" && i + 1 < argc)
            module = argv[i + 1];
        if (arg.rfind("--module=", 0) == 0)
            module = arg.substr(9);
    }
    if (!help)
        return std::nullopt;
    return ReadControlFacts(module);
}

}  // namespace

std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back((self.parent_path() / MVS_MODULE_FILE_NAME).string());
    candidates.emplace_back(MVS_BUILT_MODULE);
    return candidates;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    Commands c;
    const std::unique_ptr<CLI::App> app = BuildApp(c, FactsForHelp(argc, argv));
    auto refuse = [](const std::string& message) {
        std::cerr << "morvenshutter: error: " << message
                  << "\nRun with --help for more information.\n";
        return kUsageStatus;
    };
    try {
        app->parse(argc, argv);
        SequenceJob& sequence = c.sequence;
        // Checked here, so that a wrong value is a usage error; read again
        // when the run is planned. Keys in seconds need the rate, which a
        // movie layer tells only once it is opened.
        if (!sequence.keysText.empty() && (sequence.fps || !IsMovieName(sequence.frame.layer)))
            (void)ParseKeys(sequence.keysText, sequence.fps.value_or(Fraction{24, 1}));
        if (!sequence.rangeText.empty() && sequence.frames > 0)
            (void)ParseRange(sequence.rangeText, sequence.frames);
        if (c.mapCommand->parsed()) {
            std::tie(c.map.width, c.map.height) = ParseSize(c.mapSize, "--size");
            CheckMapSyntax(c.map.name);
        }
        // The words are not maps, nor slips of one ('none' is one letter
        // from 'noise').
        auto checkGradient = [](const std::string& gradient) {
            for (const GradientWord& word : kGradientWords) {
                if (gradient == word.name) {
                    return;
                }
            }
            CheckMapSyntax(gradient);
        };
        if (c.renderCommand->parsed())
            checkGradient(c.render.frame.gradient);
        if (c.sequenceCommand->parsed())
            checkGradient(sequence.frame.gradient);
    } catch (const CLI::CallForHelp& call) {
        return app->exit(call);
    } catch (const CLI::CallForAllHelp& call) {
        return app->exit(call);
    } catch (const CLI::CallForVersion& call) {
        return app->exit(call);
    } catch (const CLI::ParseError& error) {
        if (dynamic_cast<const CLI::ExtrasError*>(&error))
            return refuse(Unexpected(*app, error.what()));
        return refuse(error.what());
    } catch (const Failure& error) {
        // Raised by the value parsers inside CLI11's callbacks or after them.
        return refuse(error.what());
    }
    if (c.renderCommand->parsed())
        return Job{c.render};
    if (c.sequenceCommand->parsed())
        return Job{c.sequence};
    if (c.demoCommand->parsed())
        return Job{c.demo};
    if (c.mapCommand->parsed())
        return Job{c.map};
    return Job{c.about};
}

std::string ManualPage() {
    Commands c;
    const std::unique_ptr<CLI::App> app = BuildApp(c, ReadControlFacts(""));
    auto roff = [](std::string text) {
        std::string escaped;
        for (char ch : text)
            escaped += ch == '\\'  ? std::string("\\e")
                       : ch == '-' ? std::string("\\-")
                                   : std::string(1, ch);
        return escaped;
    };
    std::ostringstream page;
    page << ".TH MORVENSHUTTER 1 \"\" \"morvenshutter " MVS_VERSION "\" \"User Commands\"\n"
         << ".SH NAME\nmorvenshutter \\- "
         << roff(
                "wipes a layer away in the order of another "
                "image's property")
         << "\n.SH SYNOPSIS\n.B morvenshutter\n.I command\n[\\fIoptions\\fR]\n"
         << ".SH DESCRIPTION\n"
         << roff(app->get_description()) << "\n";
    for (const CLI::App* command : app->get_subcommands({})) {
        page << ".SH " << OIIO::Strutil::upper(command->get_name()) << "\n"
             << roff(command->get_description()) << "\n";
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_name() == "--help")
                continue;
            std::string names = option->get_name(false, true);
            page << ".TP\n.B " << roff(names);
            if (option->get_type_size() != 0)
                page << " \\fI" << roff(option->get_type_name()) << "\\fR";
            page << "\n" << roff(option->get_description()) << "\n";
        }
        if (!command->get_footer().empty())
            page << ".PP\n.nf\n" << roff(command->get_footer()) << "\n.fi\n";
    }
    page << ".SH EXIT STATUS\n0 success; 1 a run that failed; 2 a command line that cannot be "
            "parsed or a wrong value of an option.\n";
    return page.str();
}

std::string BashCompletion() {
    Commands c;
    const std::unique_ptr<CLI::App> app = BuildApp(c, std::nullopt);
    std::ostringstream script;
    script << "# bash completion for morvenshutter\n_morvenshutter() {\n"
              "    local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]}\n"
              "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
              "        COMPREPLY=($(compgen -W \"";
    for (const CLI::App* command : app->get_subcommands({}))
        script << command->get_name() << " ";
    script << "--help --version\" -- \"$cur\"))\n        return\n    fi\n"
              "    case \"$command\" in\n";
    for (const CLI::App* command : app->get_subcommands({}))
        script << "        " << command->get_name() << ") opts=\"" << OptionNames(*command)
               << "\" ;;\n";
    script << "        *) opts= ;;\n    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
              "    else\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n    fi\n}\n"
              "complete -o filenames -F _morvenshutter morvenshutter\n";
    return script.str();
}

}  // namespace mvs::cli
