/*
 * Translates between the options' percent, pixels and names and the fixed-point numbers and popup
 * positions the loaded module works with. Construction finds and loads the module; after that the
 * methods share the one loaded_ and take ranges, defaults and popup choices from its declarations,
 * so none of those limits are repeated here. Single values from Apply and keys from KeyCompletion
 * both pass through SliderValue and so meet the same range check. Facts and Description go the
 * other way, from declarations to people's units. The hostsim errors caught here are rethrown as
 * the tool's own failures with their text kept.
 */
#include "cli/Effect.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "cli/Syntax.h"
#include "cli/Text.h"
#include "effect/Fixed.h"
#include "effect/Identity.h"

namespace mvs::cli {
namespace {

// Splits a popup's choices at each bar, keeping their order, because a choice's position is its
// value. An empty string gives no choices, and an empty choice between two bars still takes its
// place in the count.
std::vector<std::string> Choices(const std::string& joined) {
    std::vector<std::string> choices;
    std::istringstream stream(joined);
    for (std::string choice; std::getline(stream, choice, '|');) {
        choices.push_back(choice);
    }
    return choices;
}

// A path that was asked for is returned as it is, so a missing file shows up as a load error. Only
// the default candidates are tested for existence, and the first regular file wins.
std::string ResolveModule(const std::string& requested) {
    if (!requested.empty()) {
        return requested;
    }
    const std::vector<std::string> candidates = DefaultModuleCandidates();
    std::error_code error;
    for (const std::string& candidate : candidates) {
        // The overload with an error code answers false for a path that cannot be examined, where
        // the other would throw and end the search.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    std::string tried;
    for (const std::string& candidate : candidates) {
        tried += " " + candidate;
    }
    throw Failure("no module file found (tried" + tried + "); build it or pass --module FILE");
}

// The try block spans the whole function, so errors from the LoadedEffect constructor are caught
// as well. ThreadsUnavailable is handled first so that its message gets the advice about
// --threads.
hostsim::LoadedEffect Load(const std::string& modulePath, int threads) try {
    return hostsim::LoadedEffect(ResolveModule(modulePath), threads);
} catch (const hostsim::ThreadsUnavailable& e) {
    throw Failure(Format("{}; try fewer --threads", e.what()));
} catch (const hostsim::Error& e) {
    throw Failure(e.what());
}

// Sliders shown in percent take percent on the command line, the others
// pixels.
bool InPercent(const ParamDef& slider) {
    return (slider.u.fixedSlider.displayFlags & ValueDisplayPercent) != 0;
}

// Validity limits and defaults go through this one conversion, so ranges in errors, help and
// descriptions agree.
double InUnits(Fixed value, bool percent) {
    return percent ? FixedToPercent(value) : FixedToNumber(value);
}

const char* Unit(bool percent) {
    return percent ? " %" : " px";
}

const char* StageName(std::uint32_t stage) {
    static const char* const kNames[] = {"development", "alpha", "beta", "release"};
    // The mask keeps the index inside the four names: a stage of 5 would read as entry 1, alpha.
    return kNames[stage & 3u];
}

// Bits that are not in known add nothing to the text, and "none" can therefore stand beside a
// nonzero word. Description prints the raw hexadecimal value next to the names for that reason.
std::string FlagNames(std::uint32_t flags,
                      std::initializer_list<std::pair<std::uint32_t, const char*>> known) {
    std::string names;
    for (const auto& [bit, name] : known) {
        if ((flags & bit) == 0) {
            continue;
        }
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names.empty() ? "none" : names;
}

// A four-character code, most significant byte first, as the host writes it.
std::string FourChars(std::uint32_t code) {
    std::string text;
    // 0x41424344 gives "ABCD". A byte that does not print becomes a question mark, so the result
    // is four characters long whatever the code.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFFu);
        // isprint is undefined for negative values, which a plain char above 0x7F can be, hence
        // the cast.
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return text;
}

// "KEY=Display text" as "Display text (KEY)": people read the text, the
// host looks up the key.
std::string CategoryText(const std::string& category) {
    // The split is at the first equals sign, so later ones stay in the display text.
    const std::size_t equals = category.find('=');
    if (equals == std::string::npos) {
        return category;
    }
    return Format("{} ({})", category.substr(equals + 1), category.substr(0, equals));
}

}  // namespace

std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::error_code error;
    // The link names the running executable itself, so the search depends neither on the working
    // directory nor on how the tool was called. If it cannot be read, the built module is the only
    // candidate.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back((self.parent_path() / MVS_MODULE_FILE_NAME).string());
    }
    candidates.emplace_back(MVS_BUILT_MODULE);
    return candidates;
}

Effect::Effect(const std::string& modulePath, int threads) : loaded_(Load(modulePath, threads)) {}

// The declared limits are brought into the option's unit and compared there, so the error shows
// the range in the unit the user typed. Both limits are themselves valid.
Fixed Effect::SliderValue(ParamIndex index, double value, const char* option) const {
    const ParamDef& slider = loaded_.Declared(index).declared;
    const bool percent = InPercent(slider);
    const double lo = InUnits(slider.u.fixedSlider.validMin, percent);
    const double hi = InUnits(slider.u.fixedSlider.validMax, percent);
    // NaN compares false against both limits and would pass the range test, so it is caught by
    // isfinite.
    if (!std::isfinite(value) || value < lo || value > hi) {
        throw UsageFailure(Format("{} {} is outside the valid range {}..{}{}", option, value, lo,
                                  hi, Unit(percent)));
    }
    return percent ? FixedFromPercent(value) : FixedFromPixels(value);
}

// Everything is gathered into controls first and handed over in one call at the end. A bad value
// throws before that call and leaves the module's controls as they were.
void Effect::Apply(const EffectValues& values) {
    hostsim::ControlValues controls;
    auto slider = [this](ParamIndex index, const std::optional<double>& value,
                         const char* option) -> std::optional<Fixed> {
        if (!value) {
            return std::nullopt;
        }
        return SliderValue(index, *value, option);
    };
    controls.completion = slider(ParamCompletion, values.completionPercent, "--completion");
    controls.softness = slider(ParamBorderSoftness, values.softnessPercent, "--softness");
    controls.blur = slider(ParamBlur, values.blurPixels, "--blur");
    // A flag not given is the module's default, not "off".
    if (values.autoSoftness) {
        controls.autoSoftness = true;
    }
    if (values.invert) {
        controls.invert = true;
    }

    if (values.property) {
        const std::vector<std::string> choices = Choices(loaded_.Declared(ParamProperty).choices);
        std::vector<std::string> names;
        for (const std::string& name : choices) {
            names.push_back(Lower(name));
        }
        // Stops at the first match, with both sides in lower case. Popup values count from 1, so
        // the third choice, at i = 2, is stored as 3.
        for (std::size_t i = 0; i < names.size() && !controls.property; ++i) {
            if (names[i] == Lower(*values.property)) {
                controls.property = static_cast<std::int32_t>(i) + 1;
            }
        }
        if (!controls.property) {
            std::string offered;
            for (const std::string& name : names) {
                offered += (offered.empty() ? "" : ", ") + name;
            }
            throw UsageFailure(Format("--property {} is not one of {}{}", *values.property, offered,
                                      DidYouMean(*values.property, names)));
        }
    }
    try {
        loaded_.Apply(controls);
    } catch (const hostsim::EffectError& e) {
        throw UsageFailure(e.what());
    }
}

// A key's time is a whole number of units of 1 / fps.num seconds, which keeps fractional rates
// exact. At 30000/1001, frame 30 becomes 30030 units of 1/30000 second, or 1.001 seconds.
void Effect::KeyCompletion(const std::vector<FrameKey>& keys, Fraction fps, Ease ease) {
    hostsim::CompletionTrack track{{}, ease};
    for (const FrameKey& key : keys) {
        // Multiplied in 64 bits so that the product can be checked against the 32-bit range. With
        // a denominator of 1001 the last frame that fits is 2145338.
        const std::int64_t time = static_cast<std::int64_t>(key.frame) * fps.den;
        if (time < INT32_MIN || time > INT32_MAX) {
            throw Failure(Format("--keys: frame {} is too far out at this frame rate", key.frame));
        }
        track.keys.push_back(
            {time, fps.num, SliderValue(ParamCompletion, key.percent, "--keys: Completion")});
    }
    try {
        // The track is set once, after all keys have passed their checks, so a bad key leaves the
        // earlier completion in place.
        loaded_.SetCompletion(std::move(track));
    } catch (const hostsim::EffectError& e) {
        throw Failure(e.what());
    }
}

// The names are lowered just as Apply lowers them, so a property listed here is accepted by
// --property.
ControlFacts Effect::Facts() const {
    ControlFacts facts;
    auto slider = [this](ParamIndex index) {
        const ParamDef& d = loaded_.Declared(index).declared;
        const bool percent = InPercent(d);
        return SliderFacts{InUnits(d.u.fixedSlider.validMin, percent),
                           InUnits(d.u.fixedSlider.validMax, percent),
                           InUnits(d.u.fixedSlider.defaultValue, percent)};
    };
    facts.completion = slider(ParamCompletion);
    facts.softness = slider(ParamBorderSoftness);
    facts.blur = slider(ParamBlur);
    const hostsim::StoredParam& property = loaded_.Declared(ParamProperty);
    for (const std::string& name : Choices(property.choices)) {
        facts.properties.push_back(Lower(name));
    }
    // The declared default counts from 1. A declared 0 wraps to a huge index, fails the test below
    // and leaves defaultProperty empty.
    const auto at = static_cast<std::size_t>(property.declared.u.popup.defaultValue - 1);
    if (at < facts.properties.size()) {
        facts.defaultProperty = facts.properties[at];
    }
    facts.autoSoftness = loaded_.Declared(ParamAutoSoftness).declared.u.checkbox.defaultValue != 0;
    facts.invert = loaded_.Declared(ParamInverse).declared.u.checkbox.defaultValue != 0;
    return facts;
}

// The module is loaded for this call only, and the facts are copies that outlive it. An exception
// from loading or from reading the declarations gives nullopt, and its message is dropped.
std::optional<ControlFacts> ReadControlFacts(const std::string& modulePath) {
    try {
        return Effect(modulePath).Facts();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The text is built whole before it is returned, so a failure in About yields an exception and no
// partial description.
std::string Effect::Description() const {
    std::ostringstream text;
    const hostsim::Registration& r = loaded_.Registered();
    const OutData& global = loaded_.Global();
    const std::uint32_t word = global.version;
    const VersionParts v = UnpackVersion(word);
    text << "Module        " << ModulePath() << "\n"
         << "Name          " << r.displayName << "\n"
         << "Match name    " << r.matchName << "\n"
         << "Category      " << CategoryText(r.category) << "\n"
         << "Entry point   " << r.entryPointName << "\n"
         << "Kind          " << FourChars(static_cast<std::uint32_t>(r.kind))
         << Format(" (0x{:08X})", static_cast<std::uint32_t>(r.kind)) << "\n"
         << "API version   " << r.apiMajor << "." << r.apiMinor << " (reserved " << r.reserved
         << ")\n"
         << "Support       " << r.supportAddress << "\n"
         << "Version       "
         << Format("{}.{}.{} {}, build {} (0x{:08X})", v.major, v.minor, v.fix, StageName(v.stage),
                   v.build, word)
         << "\n"
         << "Flags         "
         << Format("0x{:08X}: {}", global.outFlags,
                   FlagNames(global.outFlags, {{OutFlagWideTimeInput, "wide time input"},
                                               {OutFlagDeepColor, "deep colour"}}))
         << "\n"
         << "Flags 2       "
         << Format("0x{:08X}: {}", global.outFlags2,
                   FlagNames(global.outFlags2, {{OutFlag2DynamicFlags, "dynamic flags"},
                                                {OutFlag2ThreadedRender, "threaded render"}}))
         << "\n\nControls\n";
    std::int32_t i = 0;
    for (const hostsim::StoredParam& p : loaded_.Params()) {
        const ParamDef& d = p.declared;
        // The declaration's own name comes first, and the label stands in when that is empty.
        std::string name = d.name[0] != '\0' ? d.name : p.label;
        std::string detail;
        // A parameter of a type not handled here is still listed, with an empty detail, so the
        // numbering stays in step with Params().
        if (d.type == ParamTypeFixedSlider) {
            const bool percent = InPercent(d);
            detail = Format("slider {}..{}{}, default {:.4g}",
                            InUnits(d.u.fixedSlider.validMin, percent),
                            InUnits(d.u.fixedSlider.validMax, percent), Unit(percent),
                            InUnits(d.u.fixedSlider.defaultValue, percent));
        } else if (d.type == ParamTypeCheckbox) {
            detail = Format("checkbox, default {}", d.u.checkbox.defaultValue ? "on" : "off");
        } else if (d.type == ParamTypePopup) {
            const std::vector<std::string> choices = Choices(p.choices);
            // Counts from 1 as in Facts; a default outside the choices is shown as a question
            // mark.
            const auto at = static_cast<std::size_t>(d.u.popup.defaultValue - 1);
            detail =
                Format("popup {}, default {}", p.choices, at < choices.size() ? choices[at] : "?");
        } else if (d.type == ParamTypeLayer) {
            detail = "layer, default the effect's own layer";
        } else if (d.type == ParamTypeGroupStart) {
            detail = "group";
        } else if (d.type == ParamTypeGroupEnd) {
            detail = "end of group";
        }
        text << Format("  {:>2} {:<18} {}\n", ++i, name, detail);
    }

    std::string about;
    try {
        about = loaded_.About();
    } catch (const hostsim::EffectError& e) {
        throw Failure(e.what());
    }
    // A terminal takes a carriage return as a move to the start of the line and would print the
    // next text over the last, so each one becomes a newline.
    for (char& c : about) {
        if (c == '\r') {
            c = '\n';
        }
    }
    text << "\nAbout\n" << about << "\n";
    return text.str();
}

}  // namespace mvs::cli
