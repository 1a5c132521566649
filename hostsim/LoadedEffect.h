#pragma once
// The effect as any front end drives it: the real module file loaded
// through the host stand-in, registered and set up, its controls set, and
// frames rendered one at a time from images in the host's form. Nothing here
// reads or writes pictures: the command-line tool, or a plug-in that other
// editors load, brings the pixels in the host's form (A, R, G, B, 8 or 16
// bits) and takes them back out.
//
// Errors: anything a call cannot be made with (a module file that does not
// load, register or declare the effect's controls; a control value outside
// its valid range; a frame whose images do not fit together) throws
// EffectError, whose message names what is wrong, and changes nothing. A
// render the module itself refuses comes back as its error code. No
// argument, however wrong, reaches the module as a crash.
//
// Threads: Render may run on several threads at once, each with a frame and
// an output of its own; those renders share the effect's pixel threads. The
// other members must not run while a render does.
//
// Ownership: the effect owns the loaded module and its host; the images of a
// frame are borrowed for the call only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect/Controls.h"
#include "hostsim/Host.h"

namespace hostsim {

// A call the effect cannot make; the message says why.
struct EffectError : Error {
    using Error::Error;
};

// Control values in the host's form. Sliders are 16.16: Completion and
// Border Softness 0x10000 for 100 %, Blur in pixels; Property is the
// popup's 1-based choice (mvs::PropertyRed ...). Unset ones take the default
// the module declared. (Initialised, so brace lists that name only some
// stay warning-free.)
struct ControlValues {
    std::optional<Fixed> completion = {};
    std::optional<Fixed> softness = {};
    std::optional<Fixed> blur = {};
    std::optional<std::int32_t> property = {};
    std::optional<bool> autoSoftness = {};
    std::optional<bool> invert = {};
};

// Completion over time: keys (values 16.16) and the shape between them.
// Automatic softness widens the border by how much Completion changes from
// one frame step before the frame to one step after, so it needs Completion
// at those times too: a whole track, or the three values around a frame.
struct CompletionTrack {
    std::vector<Key> keys;
    Ease ease = Ease::Linear;

    // Completion `at` the frame at time / timeScale seconds, `before` it at
    // time - step and `after` it at time + step, for a front end that is
    // handed Completion frame by frame. Render the frame at that time and
    // step. Throws EffectError unless step and timeScale are positive.
    static CompletionTrack Around(std::int32_t time, std::int32_t step, std::int32_t timeScale,
                                  Fixed before, Fixed at, Fixed after);
};

// One frame to render.
struct Frame {
    // The layer the effect is applied to; required. Only read.
    const Image* layer = nullptr;
    // Whose property orders the wipe: the layer itself, no layer (the layer
    // again, measured pixel by pixel), or another image of the layer's depth.
    LayerChoice gradient = LayerChoice::Self();
    // At time / timeScale seconds, one frame every timeStep; both positive.
    std::int32_t time = 0;
    std::int32_t timeStep = 1;
    std::int32_t timeScale = 24;
    // The host's render scale and pixel aspect ratio; positive terms.
    Ratio downsampleX{1, 1};
    Ratio downsampleY{1, 1};
    Ratio pixelAspect{1, 1};
};

class LoadedEffect {
public:
    // Loads the module file at modulePath, registers it, runs global and
    // parameter setup and checks that it declares the controls of the
    // effect's table (effect/Controls.h), each of its type. Each frame's
    // pixels are shared by `threads` threads, the calling one included (at
    // least 1).
    LoadedEffect(const std::string& modulePath, std::int32_t threads);
    ~LoadedEffect();
    LoadedEffect(const LoadedEffect&) = delete;
    LoadedEffect& operator=(const LoadedEffect&) = delete;

    void SetThreads(std::int32_t threads);
    std::int32_t Threads() const;

    // Sets every control, the unset ones to their defaults, and Completion
    // to one value for all time.
    void Apply(const ControlValues& values);
    // Completion over time instead, until Apply sets it again. At least one
    // key; key times and scales 32-bit, scales positive.
    void SetCompletion(CompletionTrack track);

    // Renders frame into output, which must have the layer's size and depth
    // and be neither the layer nor the gradient. Returns ErrNone, or the
    // code the module refused the render with (output then holds no frame).
    [[nodiscard]] ErrorCode Render(const Frame& frame, Image& output) const;

    const std::string& ModulePath() const;
    // What the module registered, and what its global setup reported
    // (version, flags).
    const Registration& Registered() const;
    const OutData& Global() const;
    // The controls as the module declared them, index 1.. in order; one of
    // the effect's controls (not the input layer, ParamInput) by its index.
    const std::vector<StoredParam>& Params() const;
    const StoredParam& Declared(mvs::ParamIndex index) const;
    // The module's about text; throws EffectError when it fails the command.
    std::string About() const;

private:
    std::unique_ptr<Module> module_;
    std::unique_ptr<Host> host_;
    OutData global_{};
};

}  // namespace hostsim
