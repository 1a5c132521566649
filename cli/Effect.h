#pragma once
// The effect as the tool drives it: its module file loaded through the host
// stand-in, registered, set up, and its parameters set from the options.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Jobs.h"
#include "hostsim/Host.h"

namespace mvs::cli {

// A slider's range and default in the unit the options use.
struct SliderFacts {
    double min = 0, max = 0, defaultValue = 0;
};

// What --help says about the controls, as the module declared them.
struct ControlFacts {
    SliderFacts completion, softness, blur;
    std::vector<std::string> properties;  // lower case, in the popup's order
    std::string defaultProperty;
    bool autoSoftness = false, invert = false;
};

// Where the tool looks for the module when --module is not given, in order:
// beside the tool, then the one this build made.
std::vector<std::string> DefaultModuleCandidates();

// The controls of the module at modulePath (empty: the default one), or
// nothing when it does not load.
std::optional<ControlFacts> ReadControlFacts(const std::string& modulePath);

class Effect {
public:
    // Loads the module (an empty path: the first default candidate that
    // exists), registers it, runs global and parameter setup. Throws
    // Failure when any of it does not succeed.
    explicit Effect(const std::string& modulePath);

    hostsim::Host& Host() { return *host_; }
    const std::string& ModulePath() const { return path_; }

    // Sets every control from values, the unset ones to the defaults the
    // module declared. Throws Failure for a value outside a control's valid
    // range or a property the module does not offer (UsageFailure).
    void Apply(const EffectValues& values);
    // Keys Completion at frame × fps.den / fps.num seconds.
    void KeyCompletion(const std::vector<FrameKey>& keys, Fraction fps, Ease ease);

    ControlFacts Facts() const;

    // Registration, version, flags, controls and the about text, for people.
    std::string Description();

private:
    void ApplySlider(std::int32_t index, const std::optional<double>& value, double unitsPerOne,
                     const char* option, const char* unit);
    std::int32_t SliderValue(std::int32_t index, double value, double unitsPerOne,
                             const char* option, const char* unit) const;

    std::string path_;
    std::unique_ptr<hostsim::Module> module_;
    std::unique_ptr<hostsim::Host> host_;
    OutData global_{};
};

}  // namespace mvs::cli
