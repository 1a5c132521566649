// The effect for front ends: every request checked before it reaches the
// stand-in, so that a wrong one is refused with its reason instead of
// reaching the module or the stand-in's own checks.

#include "hostsim/LoadedEffect.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>

namespace hostsim {
namespace {

std::string Text(std::int64_t value) {
    return std::to_string(value);
}

// Turns an error code from a setup step or the about command into an exception that names the
// module and the step.
void ExpectSetup(ErrorCode code, const std::string& path, const char* step) {
    if (code != ErrNone) {
        throw EffectError("module " + path + " failed " + step + " (error code " + Text(code) +
                          ")");
    }
}

void CheckThreads(std::int32_t threads) {
    if (threads < 1) {
        throw EffectError("threads: " + Text(threads) + " is not at least 1");
    }
}

std::string Size(const Image& image) {
    return Text(image.Width()) + "x" + Text(image.Height()) + (image.Deep() ? " 16-bit" : " 8-bit");
}

// A zero numerator is refused as well as a zero denominator, so neither 0/1 nor 1/0 gets through.
void CheckRatio(const Ratio& ratio, const char* what) {
    if (ratio.num <= 0 || ratio.den == 0) {
        throw EffectError(std::string(what) + " " + Text(ratio.num) + "/" + Text(ratio.den) +
                          " is not a positive ratio");
    }
}

// Interpolate counts on these 32-bit limits to keep its cross products within 128 bits. The
// arguments are 64 bits wide so that values beyond the limits arrive here intact and can be
// reported.
void CheckTime(std::int64_t time, std::int64_t timeScale, const char* what) {
    if (timeScale <= 0 || timeScale > INT32_MAX || time < INT32_MIN || time > INT32_MAX) {
        throw EffectError(std::string(what) + ": time " + Text(time) + " / " + Text(timeScale) +
                          " is not a 32-bit time over a positive 32-bit scale");
    }
}

// Throws on the first rule the frame breaks and changes nothing. The null test comes first because
// the later checks read the layer through the pointer.
void CheckFrame(const Frame& frame, const Image& output) {
    if (frame.layer == nullptr) {
        throw EffectError("a frame needs a layer");
    }
    const Image& layer = *frame.layer;
    if (output.Width() != layer.Width() || output.Height() != layer.Height() ||
        output.Deep() != layer.Deep()) {
        throw EffectError("the output is " + Size(output) + ", but the layer is " + Size(layer) +
                          ": they must have one size and depth");
    }
    // The image pointer matters only for this kind of choice. The gradient must share the layer's
    // depth, but its size may differ.
    if (frame.gradient.kind == LayerChoice::Kind::Image) {
        if (frame.gradient.image == nullptr) {
            throw EffectError("a gradient chosen as an image needs the image");
        }
        if (frame.gradient.image->Deep() != layer.Deep()) {
            throw EffectError("the gradient is " + Size(*frame.gradient.image) +
                              ", but the layer is " + Size(layer) + ": they must have one depth");
        }
    }
    // The stand-in clears the output before the module reads its inputs.
    if (&output == frame.layer ||
        (frame.gradient.kind == LayerChoice::Kind::Image && &output == frame.gradient.image)) {
        throw EffectError("the output must not be the layer or the gradient it is rendered from");
    }
    if (frame.timeStep <= 0 || frame.timeScale <= 0) {
        throw EffectError("time step " + Text(frame.timeStep) + " and scale " +
                          Text(frame.timeScale) + " must be positive");
    }
    CheckRatio(frame.downsampleX, "downsampleX");
    CheckRatio(frame.downsampleY, "downsampleY");
    CheckRatio(frame.pixelAspect, "pixel aspect");
}

}  // namespace

// Builds up to three keys in rising time order, which Interpolate needs. For time 10, step 1 and
// scale 24 they lie at 9/24, 10/24 and 11/24, with the values before, at and after.
CompletionTrack CompletionTrack::Around(std::int32_t time, std::int32_t step,
                                        std::int32_t timeScale, Fixed before, Fixed at,
                                        Fixed after) {
    if (step <= 0 || timeScale <= 0) {
        throw EffectError("Completion around a frame: step " + Text(step) + " and scale " +
                          Text(timeScale) + " must be positive");
    }
    CompletionTrack track;
    track.keys.push_back({time, timeScale, at});
    // The module asks at time ± step held to 32 bits; a neighbour that
    // would fall on the frame's own time is the frame's value there.
    const std::int64_t earlier = std::max<std::int64_t>(std::int64_t{time} - step, INT32_MIN);
    // The sum is taken in 64 bits, so it cannot overflow before it is capped. With time at
    // INT32_MAX the cap gives the frame's own time again, so no later key is added and the value
    // after goes unused.
    const std::int64_t later = std::min<std::int64_t>(std::int64_t{time} + step, INT32_MAX);
    if (earlier != time) {
        // Inserted in front of the frame's key, to keep the keys sorted by time.
        track.keys.insert(track.keys.begin(), {earlier, timeScale, before});
    }
    if (later != time) {
        track.keys.push_back({later, timeScale, after});
    }
    return track;
}

// The steps depend on one another: the module is loaded before the host is built on it,
// registration comes before global setup, and the parameters are declared before they can be
// compared. A failure at any of these steps throws, so no half-prepared effect is handed out.
LoadedEffect::LoadedEffect(const std::string& modulePath, std::int32_t threads) {
    CheckThreads(threads);
    std::error_code error;
    // With the error argument, a path that cannot be examined gives false instead of a filesystem
    // exception. A directory is refused here too.
    if (!std::filesystem::is_regular_file(modulePath, error)) {
        throw EffectError("cannot load module " + modulePath + ": no such file");
    }
    try {
        module_ = std::make_unique<Module>(modulePath);
    } catch (const Error& e) {
        // The loader's message names the file already.
        throw EffectError(std::string("cannot load module: ") + e.what());
    }
    host_ = std::make_unique<Host>(*module_, threads);
    // The second test guarantees Registered() a first entry to return.
    if (host_->Register() != ErrNone || host_->Registrations().empty()) {
        throw EffectError("module " + modulePath + " did not register an effect");
    }
    // Fills global_, which Global() later hands out.
    ExpectSetup(host_->GlobalSetup(global_), modulePath, "global setup");
    ExpectSetup(host_->SetupParams(), modulePath, "parameter setup");
    const std::vector<StoredParam>& declared = host_->Params();
    // The size is tested first because the lookup below indexes without a check. That holds as
    // long as the control indices run from 1 to the number of controls. A module may declare more
    // parameters than these.
    const bool matches =
        declared.size() >= mvs::kControls.size() &&
        std::all_of(mvs::kControls.begin(), mvs::kControls.end(), [&](const mvs::Control& c) {
            // Control indices start at 1 and the vector at 0, so control 1 is found at
            // declared[0]. The match of types is also what lets Apply and SetCompletion read the
            // slider, popup and checkbox members of the union.
            return declared[static_cast<std::size_t>(c.index) - 1].declared.type == c.type;
        });
    if (!matches) {
        throw EffectError("module " + modulePath + " does not declare the effect's controls");
    }
}

LoadedEffect::~LoadedEffect() = default;

void LoadedEffect::SetThreads(std::int32_t threads) {
    CheckThreads(threads);
    host_->SetThreads(threads);
}

std::int32_t LoadedEffect::Threads() const {
    return host_->Threads();
}

void LoadedEffect::Apply(const ControlValues& values) {
    // Every value is checked before any is stored, so a refused call
    // changes nothing.
    auto slider = [this](mvs::ParamIndex index, const std::optional<Fixed>& value) {
        // The range comes from the module's own declaration, and both ends are allowed. Values are
        // compared as raw 16.16 numbers, where 1.5 is 98304.
        const FixedSliderDef& range = Declared(index).declared.u.fixedSlider;
        if (value && (*value < range.validMin || *value > range.validMax)) {
            throw EffectError(mvs::ControlAt(index).name + std::string(" ") + Text(*value) +
                              " is outside the valid range " + Text(range.validMin) + ".." +
                              Text(range.validMax) + " (16.16)");
        }
        // A value left out becomes the declared default, not the value stored by an earlier call,
        // so each Apply sets the full group of controls.
        return value.value_or(range.defaultValue);
    };
    const Fixed completion = slider(mvs::ParamCompletion, values.completion);
    const Fixed softness = slider(mvs::ParamBorderSoftness, values.softness);
    const Fixed blur = slider(mvs::ParamBlur, values.blur);
    const PopupDef& popup = Declared(mvs::ParamProperty).declared.u.popup;
    // Choices count from 1: with three of them, 1 to 3 pass while 0 and 4 are refused.
    if (values.property && (*values.property < 1 || *values.property > popup.choiceCount)) {
        throw EffectError("Property " + Text(*values.property) + " is not a choice 1.." +
                          Text(popup.choiceCount));
    }
    auto checkbox = [this](mvs::ParamIndex index, const std::optional<bool>& on) {
        // A bool can only become 0 or 1, so there is no range to check, and this can run while the
        // values are being stored.
        return on ? std::int32_t{*on} : Declared(index).declared.u.checkbox.defaultValue;
    };

    // Storing starts here, after the last check that can refuse a value.
    host_->SetValue(mvs::ParamCompletion, completion);
    host_->SetValue(mvs::ParamBorderSoftness, softness);
    host_->SetValue(mvs::ParamBlur, blur);
    host_->SetValue(mvs::ParamProperty, values.property.value_or(popup.defaultValue));
    host_->SetValue(mvs::ParamAutoSoftness, checkbox(mvs::ParamAutoSoftness, values.autoSoftness));
    host_->SetValue(mvs::ParamInverse, checkbox(mvs::ParamInverse, values.invert));
}

void LoadedEffect::SetCompletion(CompletionTrack track) {
    // Interpolate answers 0 for an empty list, which would pass for a real Completion value.
    if (track.keys.empty()) {
        throw EffectError("a Completion track needs at least one key");
    }
    const FixedSliderDef& range = Declared(mvs::ParamCompletion).declared.u.fixedSlider;
    // All keys are checked before the host gets the track, so one bad key leaves the earlier
    // Completion in place.
    for (const Key& key : track.keys) {
        CheckTime(key.time, key.timeScale, "a Completion key");
        if (key.value < range.validMin || key.value > range.validMax) {
            throw EffectError("a Completion key of " + Text(key.value) +
                              " is outside the valid range " + Text(range.validMin) + ".." +
                              Text(range.validMax) + " (16.16)");
        }
    }
    host_->SetKeys(mvs::ParamCompletion, std::move(track.keys), track.ease);
}

// A request that breaks a rule throws EffectError before the host is called, while a failure
// during the render comes back as the returned code. Callers have to handle both.
ErrorCode LoadedEffect::Render(const Frame& frame, Image& output) const {
    CheckFrame(frame, output);
    // The settings are local to the call, so renders running at the same time do not share them.
    CallSettings settings;
    settings.time = frame.time;
    settings.timeStep = frame.timeStep;
    settings.timeScale = frame.timeScale;
    settings.downsampleX = frame.downsampleX;
    settings.downsampleY = frame.downsampleY;
    settings.pixelAspect = frame.pixelAspect;
    settings.layers[mvs::ParamLayer] = frame.gradient;
    // The module only reads its input world, so one layer may serve several
    // frames in flight.
    return host_->Render(settings, const_cast<Image&>(*frame.layer), output);
}

const std::string& LoadedEffect::ModulePath() const {
    return module_->Path();
}

const Registration& LoadedEffect::Registered() const {
    // The constructor refuses a module without registrations, so there is a first one. If the
    // module registered several, the others are not reported here.
    return host_->Registrations().front();
}

const OutData& LoadedEffect::Global() const {
    return global_;
}

const std::vector<StoredParam>& LoadedEffect::Params() const {
    return host_->Params();
}

const StoredParam& LoadedEffect::Declared(mvs::ParamIndex index) const {
    // Refuses indices below the first control, as well as ParamCount itself, which is one past the
    // last.
    if (index < mvs::ParamCompletion || index >= mvs::ParamCount) {
        throw EffectError("no control " + Text(index) + ": the controls are 1.." +
                          Text(mvs::ParamCount - 1));
    }
    return host_->Param(index);
}

// Asks the module anew on each call and throws if it answers with an error, so a text is returned
// only on success.
std::string LoadedEffect::About() const {
    std::string text;
    ExpectSetup(host_->About(text), module_->Path(), "the about command");
    return text;
}

}  // namespace hostsim
