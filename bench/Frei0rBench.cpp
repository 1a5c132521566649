// The frei0r transition's frame as an editor calls it, 1080p RGBA8888 in
// and out, next to the module's own render of the same frame through the
// same effect: their ratio is what the plug-in adds around the module
// (frames into the host's form, the result over the incoming clip and back).
// Opaque frames, as decoded clips are, wiped half way along a built-in map
// with the soft border an editor's default gives. One item is one pixel.
// The frame's two passes of its own (into the host's form, and out over the
// incoming clip) move five frames' worth of memory, so the goal is set at
// what such passes cost beside a render, not at nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Ratios.h"
#include "frei0r/Gradients.h"
#include "frei0r/Locations.h"
#include "frei0r/Parameters.h"
#include "frei0r/Transition.h"
#include "hostsim/LoadedEffect.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int64_t kPixels = static_cast<std::int64_t>(kWidth) * kHeight;
// Frames rotate through three of each, several times the last-level cache.
constexpr std::size_t kFrames = 3;
constexpr char kMap[] = "linear:angle:30";
constexpr double kCompletion = 0.5, kSoftness = 0.1;
// The plug-in's default pixel threads.
constexpr std::int32_t kThreads = 2;

using Frame = std::vector<std::uint32_t>;

// R, G, B of some texture over opaque alpha, as RGBA8888 bytes.
Frame Picture(std::uint32_t salt) {
    Frame frame(static_cast<std::size_t>(kPixels));
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto r = static_cast<std::uint32_t>(x * 255 / kWidth);
            const auto g = static_cast<std::uint32_t>(y * 255 / kHeight);
            const auto b = (static_cast<std::uint32_t>(x ^ y) + salt) & 0xffu;
            frame[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                r | g << 8 | b << 16 | 0xff000000u;
        }
    }
    return frame;
}

struct Frames {
    Frames() {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            layers.push_back(Picture(i));
            incoming.push_back(Picture(i + 100));
            outputs.emplace_back(static_cast<std::size_t>(kPixels));
        }
    }
    std::size_t Next() { return next++ % kFrames; }

    std::vector<Frame> layers, incoming, outputs;
    std::size_t next = 0;
};

Frames& TheFrames() {
    static Frames frames;
    return frames;
}

void SetRates(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kPixels);
}

std::string Name(const char* what, std::int32_t blurPixels) {
    return std::string(what) + "1080/blur" + std::to_string(blurPixels) + "/t" +
           std::to_string(kThreads);
}

// The whole frame as the editor's call makes it.
void Update(benchmark::State& state, std::int32_t blurPixels) {
    setenv(mvs::frei0r::kModuleVariable, MVS_MODULE_PATH, 1);
    Frames& frames = TheFrames();
    mvs::frei0r::Transition transition(kWidth, kHeight);
    const char* map = kMap;
    const double completion = kCompletion, softness = kSoftness,
                 blur = blurPixels / mvs::frei0r::kBlurPixelsPerUnit;
    transition.Set(mvs::frei0r::ParamGradient, &map);
    transition.Set(mvs::frei0r::ParamCompletion, &completion);
    transition.Set(mvs::frei0r::ParamSoftness, &softness);
    transition.Set(mvs::frei0r::ParamBlur, &blur);
    for (auto _ : state) {
        const std::size_t i = frames.Next();
        transition.Update(frames.layers[i].data(), frames.incoming[i].data(),
                          frames.outputs[i].data());
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

// The module's render alone, from a layer already in the host's form.
void ModuleRender(benchmark::State& state, std::int32_t blurPixels) {
    hostsim::LoadedEffect effect(MVS_MODULE_PATH, kThreads);
    hostsim::ControlValues controls;
    controls.completion = static_cast<Fixed>(kCompletion * 65536.0 + 0.5);
    controls.softness = static_cast<Fixed>(kSoftness * 65536.0 + 0.5);
    controls.blur = blurPixels * 65536;
    effect.Apply(controls);
    const auto gradient = mvs::frei0r::SharedGradient(kMap, kWidth, kHeight);
    std::vector<hostsim::Image> layers, outputs;
    for (std::size_t i = 0; i < kFrames; ++i) {
        layers.emplace_back(kWidth, kHeight, false);
        outputs.emplace_back(kWidth, kHeight, false);
        const Frame& picture = TheFrames().layers[i];
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const std::uint32_t v =
                    picture[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
                layers[i].At8(x, y) =
                    Pixel8{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
            }
        }
    }
    hostsim::Frame frame;
    frame.gradient = hostsim::LayerChoice::Of(*gradient);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t i = next++ % kFrames;
        frame.layer = &layers[i];
        if (effect.Render(frame, outputs[i]) != ErrNone) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

bool Register() {
    for (const std::int32_t blur : {0, 4}) {
        benchmark::RegisterBenchmark(Name("Frei0rUpdate", blur).c_str(), Update, blur)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("Frei0rModuleRender", blur).c_str(), ModuleRender, blur)
            ->Unit(benchmark::kMillisecond);
        bench::AddRatio({"frei0r frame / module render, blur " + std::to_string(blur) + " px",
                         Name("Frei0rUpdate", blur), Name("Frei0rModuleRender", blur),
                         bench::Goal::AtMost, 1.6});
    }
    return true;
}

const bool kRegistered = Register();

}  // namespace
