#include "render/Driver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "effect/Controls.h"
#include "effect/Fixed.h"
#include "host/WorldView.h"
#include "render/Context.h"
#include "render/Field.h"
#include "render/Kernels.h"

namespace mvs {
namespace {

// Below this Completion the layer shows unchanged (raw 6 still copies, 7 wipes).
constexpr float kCompletionCopyLimit = 0.0001f;
// Keeps the window's scale finite when softness is 0.
constexpr float kWindowGuard = 0.001f;

struct Settings {
    double scaleX, scaleY;  // render scale: downsampling and pixel aspect
    std::int32_t property;
    float completion;
    float softness;
    double blur;
    bool autoSoftness;
    std::uint8_t invert;
};

Settings ReadSettings(const InData& in, ParamDef* const* params) {
    Settings s{};
    // Multiplied in this order; the pixel aspect widens pixels, so a
    // horizontal radius in pixels shrinks by it.
    s.scaleX = static_cast<double>(in.downsampleX.num) *
               (static_cast<double>(in.pixelAspectRatio.den) /
                static_cast<double>(in.pixelAspectRatio.num)) /
               static_cast<double>(in.downsampleX.den);
    s.scaleY = static_cast<double>(in.downsampleY.num) / static_cast<double>(in.downsampleY.den);
    s.property = params[ParamProperty]->u.popup.value;
    s.completion = static_cast<float>(FixedToNumber(params[ParamCompletion]->u.fixedSlider.value));
    s.softness =
        static_cast<float>(FixedToNumber(params[ParamBorderSoftness]->u.fixedSlider.value));
    s.blur = FixedToNumber(params[ParamBlur]->u.fixedSlider.value);
    s.autoSoftness = (params[ParamAutoSoftness]->u.checkbox.value & 0xFF) != 0;
    s.invert = static_cast<std::uint8_t>(params[ParamInverse]->u.checkbox.value & 0xFF);
    return s;
}

// Completion at another time than the frame's; what a failed checkout
// leaves (a zeroed record) reads as 0.
double CompletionAt(const InData& in, std::int32_t time) {
    ParamDef def;
    std::memset(&def, 0, sizeof def);
    in.interact->CheckoutParam(in.effectRef, ParamCompletion, time, in.timeStep, in.timeScale,
                               &def);
    const Fixed value = def.u.fixedSlider.value;
    in.interact->CheckinParam(in.effectRef, &def);
    return FixedToNumber(value);
}

// The frame time one step before (-1) or after (+1) the frame's. Near the
// ends of 32-bit time the sum would overflow: it is formed in 64 bits and
// held to the range the host's times can name.
std::int32_t NeighbourTime(const InData& in, std::int32_t direction) {
    const std::int64_t time = std::int64_t{in.currentTime} + std::int64_t{direction} * in.timeStep;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(time, INT32_MIN, INT32_MAX));
}

WipeWindow MakeWindow(const Settings& s, float softness) {
    WipeWindow window{};
    const float half = softness * 0.5f;
    const float centre = (softness + 1.0f) * s.completion - half;
    window.property = s.property;
    window.invert = s.invert;
    window.lo = centre - half;
    window.hi = centre + half;
    window.scale = 1.0f / ((window.hi - window.lo) + kWindowGuard);
    return window;
}

// Whether world can be read as pixels of the output's depth: the same depth,
// and memory behind whatever pixels it has.
bool ReadableAs(const EffectWorld& world, const EffectWorld& output) {
    const bool sameDepth = ((world.flags ^ output.flags) & WorldFlagDeep) == 0;
    const bool empty = world.width <= 0 || world.height <= 0;
    return sameDepth && (world.data != nullptr || empty);
}

template <class Pixel>
ErrorCode RenderDepth(RenderContext& context) {
    InData& in = *context.inData;
    EffectWorld* const input = &context.params[ParamInput]->u.layer.world;
    EffectWorld* const output = context.output;
    const Settings s = ReadSettings(in, context.params);

    if (s.completion <= kCompletionCopyLimit) {
        return in.utils->CopyWorld(in.effectRef, input, output, nullptr, nullptr);
    }
    if (s.completion >= 1.0f) {
        return in.utils->FillWorld(in.effectRef, nullptr, nullptr, output);
    }

    // The kernels take the input's pixels in the output's depth, and the
    // field may be measured from the input itself: an input of the other
    // depth, or with a size but no pixels, is the host's fault, refused
    // before anything reads it.
    if (!ReadableAs(*input, *output)) {
        return ErrBadCallbackParam;
    }

    // The chosen layer's pixels go into the output, where they are both the
    // gradient and the colour of every pixel that vanishes.
    EffectWorld* gradient = input;
    LayerCheckout layer(context, ParamLayer);
    if (const ErrorCode err = layer.Checkout()) {
        return err;
    }
    if (EffectWorld* chosen = layer.World()) {
        if (const ErrorCode err =
                in.utils->CopyWorld(in.effectRef, chosen, output, nullptr, nullptr)) {
            return err;
        }
        gradient = output;
    }
    if (const ErrorCode err = layer.Checkin()) {
        return err;
    }

    float softness = s.softness;
    if (s.autoSoftness) {
        const auto before = static_cast<float>(CompletionAt(in, NeighbourTime(in, -1)));
        const auto after = static_cast<float>(CompletionAt(in, NeighbourTime(in, +1)));
        softness = softness + std::fabs(after - before) * 0.5f;
    }
    WipeWindow window = MakeWindow(s, softness);

    if (s.blur == 0.0) {
        window.source = gradient;
        const auto kernel = PickKernel<Pixel>(
            gradient == input ? KernelSource::Input : KernelSource::World, window, *output);
        return Iterate(context, 0, output->height, input, nullptr, &window, kernel, output);
    }

    ScratchWorld scratch(context);
    if (const ErrorCode err =
            scratch.Create(input->width, input->height, PixelFormatArgb32, false)) {
        return err;
    }
    EffectWorld* const field = scratch.World();
    if (field == nullptr || field->width < input->width || field->height < input->height) {
        // A world without pixels, or smaller than asked, cannot hold the
        // field: failing (the guard gives the world back) beats reporting
        // success over a wrong image.
        return ErrOutOfMemory;
    }
    FillAndBlurField(context, WorldView<float>::Of(*field), WorldView<const Pixel>::Of(*gradient),
                     s.property, s.scaleX * s.blur, s.scaleY * s.blur);

    window.source = field;
    const ErrorCode err = Iterate(context, 0, output->height, input, nullptr, &window,
                                  PickKernel<Pixel>(KernelSource::Field, window, *output), output);
    scratch.Dispose();
    return err;
}

ErrorCode Render16(RenderContext& context) {
    return RenderDepth<Pixel16>(context);
}
ErrorCode Render8(RenderContext& context) {
    return RenderDepth<Pixel8>(context);
}

ErrorCode Render(RenderContext& context) {
    return (context.output->flags & WorldFlagDeep) != 0 ? Render16(context) : Render8(context);
}

}  // namespace

ErrorCode RenderCommand(InData* inData, OutData* outData, ParamDef* params[], EffectWorld* output) {
    RenderContext context{inData, outData, params, output, SuiteCache(inData->basicSuite)};
    return Render(context);
}

}  // namespace mvs
