/*
 * Turns the host's two RGBA frames into one by running the effect's module on the layer and
 * compositing the result over the incoming frame. Set stores parameter values as given; they are
 * clamped or looked up only when Render asks Controls for the module's values. Render then readies
 * gradient, module and thread pool, converts the rows, calls the module and writes out. Update
 * wraps it: an exception is reported and the layer becomes the frame. Images, module and pool are
 * kept between frames, so one instance must not render two frames at once.
 */
#include "frei0r/Transition.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "effect/Properties.h"
#include "frei0r/FrameRows.h"
#include "frei0r/Gradients.h"
#include "frei0r/Locations.h"

namespace mvs::frei0r {
namespace {

// The frame's time for the module. Only Completion Speed's neighbours
// depend on it, and those are handed in around it.
constexpr std::int32_t kTime = 1, kStep = 1, kScale = 24;

// 0..1, NaN as 0: GStreamer holds its values to the range, MLT's
// keyframes may overshoot it.
double Unit(double v) {
    return v > 0.0 ? std::min(v, 1.0) : 0.0;
}

// A 0..1 value as 16.16 of `scale` units, rounded half away from zero as
// the tool rounds its options.
Fixed ToFixed(double unit, double scale = 1.0) {
    // Clamping comes before scaling, so the result stays within 0..scale: 0.5 gives 32768, and a
    // blur of 0.25 at scale 100 gives 1638400, which is 25 pixels.
    return static_cast<Fixed>(std::lround(Unit(unit) * scale * 65536.0));
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The popup's 1-based choice named by text, in any case.
std::int32_t PropertyNamed(const std::string& text) {
    const std::string wanted = Lower(text);
    std::string_view choices = kPropertyChoices;
    std::string names;
    for (std::int32_t choice = 1; !choices.empty(); ++choice) {
        const std::size_t bar = choices.find('|');
        const std::string name = Lower(choices.substr(0, bar));
        if (name == wanted) {
            return choice;
        }
        names += (names.empty() ? "" : ", ") + name;
        // After the last choice there is no bar, and npos + 1 would wrap to 0 and read that name
        // again without end, so the rest is emptied to stop the loop.
        choices = bar == std::string_view::npos ? std::string_view() : choices.substr(bar + 1);
    }
    throw std::runtime_error("Property '" + text + "' is not one of " + names);
}

void Sized(hostsim::Image& image, std::int32_t width, std::int32_t height) {
    // Width and height are fixed per instance, so the images are made on the first frame and then
    // reused, still holding the previous frame's pixels until they are overwritten.
    if (image.Width() != width || image.Height() != height) {
        image = hostsim::Image(width, height, false);
    }
}

}  // namespace

Transition::Transition(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      completion_(kParameters[ParamCompletion].number),
      softness_(kParameters[ParamSoftness].number),
      speed_(kParameters[ParamSpeed].number),
      blur_(kParameters[ParamBlur].number),
      invert_(kParameters[ParamInvert].number >= 0.5),
      gradient_(kParameters[ParamGradient].text),
      property_(kParameters[ParamProperty].text),
      rowCode_(RowCodeOfThisCpu()) {}

void Transition::Set(int index, const void* value) {
    if (value == nullptr || index < 0 || index >= ParameterCount) {
        return;
    }
    // The table's type alone decides how value is read, so the caller must point at that type. A
    // null string is stored as empty, which for the gradient means the same as self.
    if (kParameters[static_cast<std::size_t>(index)].type == ParameterType::String) {
        const char* text = *static_cast<const char* const*>(value);
        (index == ParamGradient ? gradient_ : property_) = text ? text : "";
        return;
    }
    const double number = *static_cast<const double*>(value);
    switch (index) {
        case ParamCompletion:
            completion_ = number;
            break;
        case ParamSoftness:
            softness_ = number;
            break;
        case ParamSpeed:
            speed_ = number;
            break;
        case ParamBlur:
            blur_ = number;
            break;
        // Only ParamInvert gets here: the strings returned above and the index is in range.
        default:
            invert_ = number >= 0.5;
            break;
    }
}

void Transition::Get(int index, void* value) const {
    if (value == nullptr || index < 0 || index >= ParameterCount) {
        return;
    }
    if (kParameters[static_cast<std::size_t>(index)].type == ParameterType::String) {
        *static_cast<const char**>(value) =
            (index == ParamGradient ? gradient_ : property_).c_str();
        return;
    }
    auto* number = static_cast<double*>(value);
    switch (index) {
        case ParamCompletion:
            *number = completion_;
            break;
        case ParamSoftness:
            *number = softness_;
            break;
        case ParamSpeed:
            *number = speed_;
            break;
        case ParamBlur:
            *number = blur_;
            break;
        default:
            *number = invert_ ? 1.0 : 0.0;
            break;
    }
}

hostsim::ControlValues Transition::Controls() const {
    hostsim::ControlValues values;
    values.completion = ToFixed(completion_);
    values.softness = ToFixed(softness_);
    values.blur = ToFixed(blur_, kBlurPixelsPerUnit);
    values.property = PropertyNamed(property_);
    // A zero, negative or NaN speed leaves this off, and Render then sets no neighbouring
    // completions.
    values.autoSoftness = Unit(speed_) > 0.0;
    values.invert = invert_;
    return values;
}

void Transition::Update(const std::uint32_t* layer, const std::uint32_t* incoming,
                        std::uint32_t* out) noexcept {
    // Without a layer, an output or a size there is nothing to render or to fall back to, so out
    // is left as it is.
    if (layer == nullptr || out == nullptr || width_ <= 0 || height_ <= 0) {
        return;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(layer);
    auto* result = reinterpret_cast<std::uint8_t*>(out);
    try {
        if (incoming == nullptr) {
            throw std::runtime_error("the host passed no incoming frame");
        }
        Render(in, reinterpret_cast<const std::uint8_t*>(incoming), result);
        return;
    } catch (const std::exception& error) {
        ReportOnce(error.what());
    } catch (...) {
        ReportOnce("a frame failed for an unknown reason");
    }
    // A host may pass one buffer as layer and out, which then needs no copy; memmove also allows a
    // partial overlap.
    if (result != in) {
        std::memmove(result, in,
                     static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    }
}

void Transition::Render(const std::uint8_t* layer, const std::uint8_t* incoming,
                        std::uint8_t* out) {
    // Settings first: a bad string must not cost the module's load.
    const hostsim::ControlValues controls = Controls();
    hostsim::Frame frame;
    frame.time = kTime;
    frame.timeStep = kStep;
    frame.timeScale = kScale;
    const std::string kind = Lower(gradient_);
    const bool fromIncoming = kind == "incoming";
    if (!fromIncoming && !kind.empty() && kind != "self") {
        // The lowered copy is only for comparing: the gradient is passed on as typed, since file
        // names may be case-sensitive. The member keeps the shared image alive while the frame
        // refers to it.
        gradientImage_ = SharedGradient(gradient_, width_, height_);
        frame.gradient = hostsim::LayerChoice::Of(*gradientImage_);
    }
    // The module comes before the pool, whose size is taken from it. If loading throws, effect_
    // stays empty and the next frame tries again.
    if (!effect_) {
        effect_ = std::make_unique<hostsim::LoadedEffect>(ModuleFile(), PixelThreads());
    }
    if (!pool_) {
        pool_ = std::make_unique<hostsim::detail::WorkerPool>(effect_->Threads() - 1);
    }
    effect_->Apply(controls);
    if (*controls.autoSoftness) {
        // The module widens the border by Completion's change over the
        // frames around this one: hand it neighbours at ± the speed.
        const double speed = Unit(speed_), at = Unit(completion_);
        // ToFixed holds the neighbours to 0..1: at completion 0.98 and speed 0.04 they are 0.94
        // and 1.0, not 1.02.
        effect_->SetCompletion(hostsim::CompletionTrack::Around(
            kTime, kStep, kScale, ToFixed(at - speed), *controls.completion, ToFixed(at + speed)));
    }
    Sized(layer_, width_, height_);
    Sized(output_, width_, height_);
    if (fromIncoming) {
        Sized(incoming_, width_, height_);
        frame.gradient = hostsim::LayerChoice::Of(incoming_);
    }
    const auto width = static_cast<std::size_t>(width_);
    EachRow([&](std::int32_t y, std::size_t offset) {
        RowToHost(layer + offset, &layer_.At8(0, y), width, rowCode_);
        // The incoming frame is converted only when it is the gradient; the last pass reads it in
        // the host's own bytes.
        if (fromIncoming) {
            RowToHost(incoming + offset, &incoming_.At8(0, y), width, rowCode_);
        }
    });
    frame.layer = &layer_;
    const ErrorCode code = effect_->Render(frame, output_);
    // Throwing here, before out has been written, lets Update report the code and show the layer.
    if (code != ErrNone) {
        throw std::runtime_error("the module refused the frame (error code " +
                                 std::to_string(code) + ")");
    }
    EachRow([&](std::int32_t y, std::size_t offset) {
        RowOver(&output_.At8(0, y), incoming + offset, out + offset, width, rowCode_);
    });
}

void Transition::EachRow(const std::function<void(std::int32_t, std::size_t)>& row) {
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    // Needs pool_, so Render makes it before the first call. Rows may run at the same time, so row
    // must write only to its own y. At width 1920 the stride is 7680 and row 2 starts at byte
    // 15360.
    pool_->ForEachRow(height_, [&](std::int32_t y) {
        row(y, static_cast<std::size_t>(y) * stride);
        return ErrNone;
    });
}

}  // namespace mvs::frei0r
