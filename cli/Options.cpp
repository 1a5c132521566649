#include "cli/Options.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <tuple>

#include <CLI/CLI.hpp>

#include "cli/Choices.h"
#include "cli/Effect.h"
#include "cli/LibraryLogs.h"
#include "cli/MapCatalogue.h"
#include "cli/Maps.h"
#include "cli/Movies.h"
#include "cli/OptionKinds.h"
#include "cli/OptionTable.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// " --layer --out ...": the command's long options, and the tool's own
// that it takes after it (not its --help twice).
std::string OptionNames(const CLI::App& command, const CLI::App* tool = nullptr) {
    std::string names;
    for (const CLI::App* app : {&command, tool}) {
        if (app == nullptr) {
            continue;
        }
        for (const CLI::Option* option : app->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                if (names.find(" --" + name + " ") == std::string::npos &&
                    !std::string_view(names).ends_with(" --" + name)) {
                    names += " --" + name;
                }
            }
        }
    }
    return names;
}

// The long option names the tool and the commands given take.
std::vector<std::string> KnownNames(const CLI::App& app) {
    std::vector<std::string> names;
    auto add = [&names](const CLI::App& command) {
        for (const CLI::Option* option : command.get_options()) {
            const std::vector<std::string>& longNames = option->get_lnames();
            names.insert(names.end(), longNames.begin(), longNames.end());
        }
    };
    add(app);
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->parsed()) {
            add(*command);
        }
    }
    return names;
}

// "unknown option --input, did you mean '--layer'?" for the first word of
// the form --NAME[=VALUE] that neither the tool nor the command given
// takes; "" when every one is known.
std::string UnknownOption(const CLI::App& app, const std::vector<std::string>& words) {
    const std::vector<std::string> names = KnownNames(app);
    for (const std::string& word : words) {
        if (word == "--") {
            break;
        }
        if (!std::string_view(word).starts_with("--")) {
            continue;
        }
        const std::string typed = word.substr(2, word.find('=') - 2);
        if (std::find(names.begin(), names.end(), typed) != names.end()) {
            continue;
        }
        const std::string closest = ClosestName(typed, names);
        return Format("unknown option {}{}", word,
                      closest.empty() ? "" : Format(", did you mean '--{}'?", closest));
    }
    return {};
}

// CLI11's "arguments were not expected" in the tool's words, with the
// option the user likely meant.
std::string Unexpected(const CLI::App& app, const std::string& message) {
    const std::size_t colon = message.find(": ");
    const std::string listed = colon == std::string::npos ? message : message.substr(colon + 2);
    const std::vector<std::string> words = Words(listed);
    const std::string unknown = UnknownOption(app, words);
    if (!unknown.empty()) {
        return unknown;
    }
    return Format("unexpected argument{} {}", words.size() > 1 ? "s" : "", listed);
}

// The first unknown option of the line, else message: a wrong value found
// while the line is read is no more the fault to name than a missing one.
std::string SlipOr(const CLI::App& app, int argc, const char* const* argv,
                   const std::string& message) {
    const std::string unknown =
        UnknownOption(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    return unknown.empty() ? message : unknown;
}

// CLI11 finds what is missing before what it does not know. A slip in a
// name is the fault to name: "--input is unknown" says more than "--layer
// is required", and a command mistyped more than "a command is required".
std::string Missing(const CLI::App& app, int argc, const char* const* argv,
                    const std::string& message) {
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    std::vector<std::string> commands;
    bool given = false;
    for (const CLI::App* command : app.get_subcommands({})) {
        commands.push_back(command->get_name());
        given = given || command->parsed();
    }
    if (!given) {
        for (const std::string& word : words) {
            if (word == "--") {
                break;
            }
            if (!word.empty() && word[0] != '-') {
                return Format("unknown command '{}'{}", word, DidYouMean(word, commands));
            }
        }
    }
    if (!given) {
        return SlipOr(app, argc, argv,
                      Format("a command is needed: one of {}",
                             Joined(
                                 commands, [](const std::string& name) { return name; }, ", ")));
    }
    return SlipOr(app, argc, argv, message);
}

// What is drawn whole in memory is held to the size an image read may have.
void CheckDrawnSize(std::int64_t width, std::int64_t height, const std::string& size,
                    const char* what) {
    const SizeLimit limit;
    if (width > limit.side || height > limit.side || width * height > limit.pixels) {
        throw UsageFailure(
            Format("--size {} is larger than {} is drawn: at most {} "
                   "pixels a side and {} pixels in all",
                   size, what, limit.side, limit.pixels));
    }
}

// Only --help needs the module's controls; a line that fails to load it
// still gets its help.
std::optional<ControlFacts> FactsForHelp(int argc, const char* const* argv) {
    std::string module;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        help = help || arg == "--help" || arg == "-h";
        if (arg == "--module" && i + 1 < argc) {
            module = argv[i + 1];
        }
        if (constexpr std::string_view given = "--module="; arg.starts_with(given)) {
            module = arg.substr(given.size());
        }
    }
    if (!help) {
        return std::nullopt;
    }
    return ReadControlFacts(module);
}

}  // namespace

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
        if (c.verbose) {
            ShowLibraryLogs();
        }
        SequenceJob& sequence = c.sequence;
        // Checked here, so that a wrong value is a usage error; read again
        // when the run is planned. Keys in seconds need the rate, which a
        // movie layer tells only once it is opened.
        if (!sequence.keysText.empty() && (sequence.fps || !IsMovieName(sequence.frame.layer))) {
            (void)ParseKeys(sequence.keysText, sequence.fps.value_or(Fraction{24, 1}));
        }
        if (!sequence.rangeText.empty() && sequence.frames > 0) {
            (void)ParseRange(sequence.rangeText, sequence.frames);
        }
        if (c.mapCommand->parsed()) {
            std::tie(c.map.width, c.map.height) = ParseSize(c.mapSize, "--size");
            CheckDrawnSize(c.map.width, c.map.height, c.mapSize, "a map");
            CheckMapSyntax(c.map.name);
        }
        if (c.mapsCommand->parsed()) {
            std::tie(c.maps.tileWidth, c.maps.tileHeight) = ParseSize(c.sheetSize, "--size");
            const SheetLayout layout(c.maps.tileWidth, c.maps.tileHeight);
            CheckDrawnSize(layout.Width(), layout.Height(), c.sheetSize, "the sheet of maps");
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
        if (c.renderCommand->parsed()) {
            checkGradient(c.render.frame.gradient);
        }
        if (c.sequenceCommand->parsed()) {
            checkGradient(sequence.frame.gradient);
        }
        if (c.transitionCommand->parsed()) {
            checkGradient(c.edit.sequence.frame.gradient);
        }
    } catch (const CLI::CallForHelp& call) {
        return app->exit(call);
    } catch (const CLI::CallForAllHelp& call) {
        return app->exit(call);
    } catch (const CLI::CallForVersion& call) {
        return app->exit(call);
    } catch (const CLI::RequiredError& error) {
        return refuse(Missing(*app, argc, argv, error.what()));
    } catch (const CLI::ParseError& error) {
        if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
            return refuse(Unexpected(*app, error.what()));
        }
        return refuse(SlipOr(*app, argc, argv, error.what()));
    } catch (const Failure& error) {
        // Raised by the value parsers inside CLI11's callbacks or after them.
        return refuse(SlipOr(*app, argc, argv, error.what()));
    }
    if (c.renderCommand->parsed()) {
        return Job{c.render};
    }
    if (c.sequenceCommand->parsed()) {
        return Job{c.sequence};
    }
    if (c.transitionCommand->parsed()) {
        return Job{c.edit};
    }
    if (c.demoCommand->parsed()) {
        return Job{c.demo};
    }
    if (c.mapCommand->parsed()) {
        return Job{c.map};
    }
    if (c.mapsCommand->parsed()) {
        return Job{c.maps};
    }
    if (c.joinCommand->parsed()) {
        return Job{c.join};
    }
    return Job{c.about};
}

std::string ManualPage() {
    Commands c;
    const std::unique_ptr<CLI::App> app = BuildApp(c, ReadControlFacts(""));
    auto roff = [](std::string text) {
        std::string escaped;
        for (char ch : text) {
            escaped += ch == '\\'  ? std::string("\\e")
                       : ch == '-' ? std::string("\\-")
                                   : std::string(1, ch);
        }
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
    // The tool's own options, then each command's.
    auto options = [&page, &roff](const CLI::App& command) {
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_name() == "--help") {
                continue;
            }
            std::string names = option->get_name(false, true);
            page << ".TP\n.B " << roff(names);
            if (option->get_type_size() != 0) {
                page << " \\fI" << roff(option->get_type_name()) << "\\fR";
            }
            page << "\n" << roff(option->get_description()) << "\n";
        }
    };
    page << ".SH OPTIONS\n";
    options(*app);
    for (const CLI::App* command : app->get_subcommands({})) {
        page << ".SH " << Upper(command->get_name()) << "\n"
             << roff(command->get_description()) << "\n";
        options(*command);
        if (!command->get_footer().empty()) {
            page << ".PP\n.nf\n" << roff(command->get_footer()) << "\n.fi\n";
        }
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
    for (const CLI::App* command : app->get_subcommands({})) {
        script << command->get_name() << " ";
    }
    script << OptionNames(*app).substr(1)
           << "\" -- \"$cur\"))\n        return\n    fi\n"
              "    case \"$command\" in\n";
    for (const CLI::App* command : app->get_subcommands({})) {
        script << "        " << command->get_name() << ") opts=\""
               << OptionNames(*command, app.get()) << "\" ;;\n";
    }
    script << "        *) opts= ;;\n    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
              "    else\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n    fi\n}\n"
              "complete -o filenames -F _morvenshutter morvenshutter\n";
    return script.str();
}

}  // namespace mvs::cli
