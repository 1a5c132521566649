// Whole frames through the real module file and the host stand-in, as the
// command-line renderer runs them; one item is one output pixel.
// Arguments: depth (8 or 16), blur radius in pixels, iteration threads.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "effect/Controls.h"
#include "hostsim/Host.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

hostsim::Image Frame(bool deep) {
    hostsim::Image image(kWidth, kHeight, deep);
    const std::int32_t max = deep ? kChannelMax16 : kChannelMax8;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto a = static_cast<std::uint16_t>(max);
            const auto r = static_cast<std::uint16_t>(x * max / kWidth);
            const auto g = static_cast<std::uint16_t>(y * max / kHeight);
            const auto b = static_cast<std::uint16_t>((x ^ y) % (max + 1));
            if (deep) {
                image.At16(x, y) = Pixel16{a, r, g, b};
            } else {
                image.At8(x, y) = Pixel8{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                                         static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
            }
        }
    }
    return image;
}

void BM_RenderFrame(benchmark::State& state) {
    const bool deep = state.range(0) == 16;
    static const hostsim::Module module(MVS_MODULE_PATH);
    hostsim::Host host(module);
    if (host.SetupParams() != ErrNone) {
        state.SkipWithError("parameter setup failed");
        return;
    }
    host.SetThreads(static_cast<std::int32_t>(state.range(2)));
    host.SetValue(mvs::ParamCompletion, 0x8000);
    host.SetValue(mvs::ParamBlur, static_cast<std::int32_t>(state.range(1) * 65536));
    hostsim::Image input = Frame(deep);
    hostsim::Image output(kWidth, kHeight, deep);
    for (auto _ : state) {
        if (host.Render({}, input, output) != ErrNone) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(output.World().data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_RenderFrame)
    ->ArgNames({"depth", "blur", "threads"})
    ->ArgsProduct({{8, 16}, {0, 10}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
