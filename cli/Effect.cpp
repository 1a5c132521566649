#include "cli/Effect.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "cli/Options.h"
#include "cli/Syntax.h"
#include "cli/Text.h"
#include "effect/Controls.h"

namespace mvs::cli {
namespace {

std::vector<std::string> Choices(const std::string& joined) {
    std::vector<std::string> choices;
    std::istringstream stream(joined);
    for (std::string choice; std::getline(stream, choice, '|');)
        choices.push_back(choice);
    return choices;
}

std::string ResolveModule(const std::string& requested) {
    if (!requested.empty())
        return requested;
    const std::vector<std::string> candidates = DefaultModuleCandidates();
    std::error_code error;
    for (const std::string& candidate : candidates)
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    std::string tried;
    for (const std::string& candidate : candidates)
        tried += " " + candidate;
    throw Failure("no module file found (tried" + tried + "); build it or pass --module FILE");
}

// A slider value in the unit the options use (percent or pixels).
double InUnits(std::int32_t fixed, double unitsPerOne) {
    return fixed * unitsPerOne / 65536.0;
}

void Expect(ErrorCode code, const std::string& path, const char* step) {
    if (code != ErrNone)
        throw Failure(Format("module {} failed {} (error code {})", path, step, code));
}

const char* StageName(std::uint32_t stage) {
    static const char* const kNames[] = {"development", "alpha", "beta", "release"};
    return kNames[stage & 3u];
}

std::string FlagNames(std::uint32_t flags,
                      std::initializer_list<std::pair<std::uint32_t, const char*>> known) {
    std::string names;
    for (const auto& [bit, name] : known) {
        if ((flags & bit) == 0)
            continue;
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names.empty() ? "none" : names;
}

// A four-character code, most significant byte first, as the host writes it.
std::string FourChars(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFFu);
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return text;
}

// "KEY=Display text" as "Display text (KEY)": people read the text, the
// host looks up the key.
std::string CategoryText(const std::string& category) {
    const std::size_t equals = category.find('=');
    if (equals == std::string::npos)
        return category;
    return Format("{} ({})", category.substr(equals + 1), category.substr(0, equals));
}

}  // namespace

Effect::Effect(const std::string& modulePath) : path_(ResolveModule(modulePath)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error))
        throw Failure(Format("cannot load module {}: no such file", path_));
    try {
        module_ = std::make_unique<hostsim::Module>(path_);
        host_ = std::make_unique<hostsim::Host>(*module_);
        const ErrorCode registered = host_->Register();
        if (registered != ErrNone || host_->Registrations().empty())
            throw Failure(Format("module {} did not register an effect", path_));
        Expect(host_->GlobalSetup(global_), path_, "global setup");
        Expect(host_->SetupParams(), path_, "parameter setup");
    } catch (const hostsim::Error& e) {
        // The stand-in's message names the file already.
        throw Failure(Format("cannot load module: {}", e.what()));
    }
    const std::int32_t types[] = {ParamTypeFixedSlider, ParamTypeFixedSlider, ParamTypeCheckbox,
                                  ParamTypeGroupStart,  ParamTypeLayer,       ParamTypePopup,
                                  ParamTypeFixedSlider, ParamTypeCheckbox};
    bool matches = host_->Params().size() >= std::size(types);
    for (std::int32_t i = 0; matches && i < static_cast<std::int32_t>(std::size(types)); ++i)
        matches = host_->Param(i + 1).declared.type == types[i];
    if (!matches)
        throw Failure(Format("module {} does not declare the controls this tool sets", path_));
}

std::int32_t Effect::SliderValue(std::int32_t index, double value, double unitsPerOne,
                                 const char* option, const char* unit) const {
    const FixedSliderDef& slider = host_->Param(index).declared.u.fixedSlider;
    const double lo = InUnits(slider.validMin, unitsPerOne);
    const double hi = InUnits(slider.validMax, unitsPerOne);
    if (!std::isfinite(value) || value < lo || value > hi)
        throw UsageFailure(
            Format("{} {} is outside the valid range {}..{}{}", option, value, lo, hi, unit));
    return unitsPerOne == 100.0 ? FixedFromPercent(value) : FixedFromPixels(value);
}

void Effect::ApplySlider(std::int32_t index, const std::optional<double>& value, double unitsPerOne,
                         const char* option, const char* unit) {
    host_->SetValue(index, value ? SliderValue(index, *value, unitsPerOne, option, unit)
                                 : host_->Param(index).declared.u.fixedSlider.defaultValue);
}

void Effect::Apply(const EffectValues& values) {
    ApplySlider(ParamCompletion, values.completionPercent, 100.0, "--completion", " %");
    ApplySlider(ParamBorderSoftness, values.softnessPercent, 100.0, "--softness", " %");
    ApplySlider(ParamBlur, values.blurPixels, 1.0, "--blur", " px");

    auto checkbox = [this](std::int32_t index, bool on) {
        host_->SetValue(index, on ? 1 : host_->Param(index).declared.u.checkbox.defaultValue);
    };
    checkbox(ParamAutoSoftness, values.autoSoftness);
    checkbox(ParamInverse, values.invert);

    const hostsim::StoredParam& property = host_->Param(ParamProperty);
    std::int32_t choice = property.declared.u.popup.defaultValue;
    if (values.property) {
        const std::vector<std::string> choices = Choices(property.choices);
        choice = 0;
        for (std::size_t i = 0; i < choices.size() && choice == 0; ++i)
            if (Lower(choices[i]) == Lower(*values.property))
                choice = static_cast<std::int32_t>(i) + 1;
        if (choice == 0) {
            std::string offered;
            std::vector<std::string> names;
            for (const std::string& name : choices) {
                offered += (offered.empty() ? "" : ", ") + Lower(name);
                names.push_back(Lower(name));
            }
            throw UsageFailure(Format("--property {} is not one of {}{}", *values.property, offered,
                                      DidYouMean(*values.property, names)));
        }
    }
    host_->SetValue(ParamProperty, choice);
}

void Effect::KeyCompletion(const std::vector<FrameKey>& keys, Fraction fps, Ease ease) {
    std::vector<hostsim::Key> stored;
    for (const FrameKey& key : keys) {
        const std::int64_t time = static_cast<std::int64_t>(key.frame) * fps.den;
        if (time < INT32_MIN || time > INT32_MAX)
            throw Failure(Format("--keys: frame {} is too far out at this frame rate", key.frame));
        stored.push_back(
            {time, fps.num,
             SliderValue(ParamCompletion, key.percent, 100.0, "--keys: Completion", " %")});
    }
    host_->SetKeys(ParamCompletion, std::move(stored), ease);
}

ControlFacts Effect::Facts() const {
    ControlFacts facts;
    auto slider = [this](std::int32_t index, double unitsPerOne) {
        const FixedSliderDef& d = host_->Param(index).declared.u.fixedSlider;
        return SliderFacts{InUnits(d.validMin, unitsPerOne), InUnits(d.validMax, unitsPerOne),
                           InUnits(d.defaultValue, unitsPerOne)};
    };
    facts.completion = slider(ParamCompletion, 100.0);
    facts.softness = slider(ParamBorderSoftness, 100.0);
    facts.blur = slider(ParamBlur, 1.0);
    const hostsim::StoredParam& property = host_->Param(ParamProperty);
    for (const std::string& name : Choices(property.choices))
        facts.properties.push_back(Lower(name));
    const auto at = static_cast<std::size_t>(property.declared.u.popup.defaultValue - 1);
    if (at < facts.properties.size())
        facts.defaultProperty = facts.properties[at];
    facts.autoSoftness = host_->Param(ParamAutoSoftness).declared.u.checkbox.defaultValue != 0;
    facts.invert = host_->Param(ParamInverse).declared.u.checkbox.defaultValue != 0;
    return facts;
}

std::optional<ControlFacts> ReadControlFacts(const std::string& modulePath) {
    try {
        return Effect(modulePath).Facts();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Effect::Description() {
    std::ostringstream text;
    const hostsim::Registration& r = host_->Registrations().front();
    const std::uint32_t v = global_.version;
    text << "Module        " << path_ << "\n"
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
         << Format("{}.{}.{} {}, build {} (0x{:08X})", (v >> 19) & 7u, (v >> 15) & 15u,
                   (v >> 11) & 15u, StageName(v >> 9), v & 511u, v)
         << "\n"
         << "Flags         "
         << Format("0x{:08X}: {}", global_.outFlags,
                   FlagNames(global_.outFlags, {{OutFlagWideTimeInput, "wide time input"},
                                                {OutFlagDeepColor, "deep colour"}}))
         << "\n"
         << "Flags 2       "
         << Format("0x{:08X}: {}", global_.outFlags2,
                   FlagNames(global_.outFlags2, {{OutFlag2DynamicFlags, "dynamic flags"},
                                                 {OutFlag2ThreadedRender, "threaded render"}}))
         << "\n\nControls\n";
    for (std::int32_t i = 1; i <= static_cast<std::int32_t>(host_->Params().size()); ++i) {
        const hostsim::StoredParam& p = host_->Param(i);
        const ParamDef& d = p.declared;
        std::string name = d.name[0] != '\0' ? d.name : p.label;
        std::string detail;
        if (d.type == ParamTypeFixedSlider) {
            const bool percent = (d.u.fixedSlider.displayFlags & ValueDisplayPercent) != 0;
            const double units = percent ? 100.0 : 1.0;
            detail =
                Format("slider {}..{}{}, default {:.4g}", InUnits(d.u.fixedSlider.validMin, units),
                       InUnits(d.u.fixedSlider.validMax, units), percent ? " %" : " px",
                       InUnits(d.u.fixedSlider.defaultValue, units));
        } else if (d.type == ParamTypeCheckbox) {
            detail = Format("checkbox, default {}", d.u.checkbox.defaultValue ? "on" : "off");
        } else if (d.type == ParamTypePopup) {
            const std::vector<std::string> choices = Choices(p.choices);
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
        text << Format("  {:>2} {:<18} {}\n", i, name, detail);
    }

    std::string about;
    Expect(host_->About(about), path_, "the about command");
    for (char& c : about)
        if (c == '\r')
            c = '\n';
    text << "\nAbout\n" << about << "\n";
    return text.str();
}

}  // namespace mvs::cli
