#pragma once
// The effect as the tool drives it: the module file the options name loaded
// through the effect's front-end interface, its controls set from the
// options in their units (percent, pixels, names), and its facts told to
// people.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Jobs.h"
#include "effect/Controls.h"
#include "hostsim/LoadedEffect.h"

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
    // exists) with `threads` threads sharing each frame's pixels. Throws
    // Failure when it does not load, register or set up.
    explicit Effect(const std::string& modulePath, int threads = 1);

    hostsim::LoadedEffect& Loaded() { return loaded_; }
    const std::string& ModulePath() const { return loaded_.ModulePath(); }

    // Sets every control from values, the unset ones to the defaults the
    // module declared. Throws Failure for a value outside a control's valid
    // range or a property the module does not offer (UsageFailure).
    void Apply(const EffectValues& values);
    // Keys Completion at frame × fps.den / fps.num seconds.
    void KeyCompletion(const std::vector<FrameKey>& keys, Fraction fps, Ease ease);

    ControlFacts Facts() const;

    // Registration, version, flags, controls and the about text, for people.
    std::string Description() const;

private:
    Fixed SliderValue(ParamIndex index, double value, const char* option) const;

    hostsim::LoadedEffect loaded_;
};

}  // namespace mvs::cli
