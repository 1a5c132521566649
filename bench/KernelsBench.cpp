// The wipe kernels called once per pixel over a full-HD frame, the way the
// host's iteration calls them; one item is one output pixel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/Kernels.h"
#include "render/Measures.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

template <typename Pixel>
using KernelFn = ErrorCode (*)(void*, std::int32_t, std::int32_t, Pixel*, Pixel*) noexcept;

template <typename Pixel>
std::vector<Pixel> Gradient(std::int32_t max) {
    std::vector<Pixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            using Channel = decltype(Pixel::red);
            pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = Pixel{
                static_cast<Channel>(max), static_cast<Channel>(x * max / kWidth),
                static_cast<Channel>(y * max / kHeight), static_cast<Channel>((x + y) % (max + 1))};
        }
    }
    return pixels;
}

// Drives one kernel over the frame; source is a world of the kernel's
// pixels (world and input kernels) or the property field (field kernel).
template <typename Pixel>
void RunFrame(benchmark::State& state, KernelFn<Pixel> kernel, EffectWorld& source, std::vector<Pixel>& input,
              std::int32_t property) {
    std::vector<Pixel> output(input.size());
    mvs::WipeWindow window{property, 0, 0.3f, 0.5f, 1.0f / ((0.5f - 0.3f) + 0.001f), &source};
    for (auto _ : state) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
                kernel(&window, x, y, &input[i], &output[i]);
            }
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <typename Pixel>
EffectWorld WorldOver(std::vector<Pixel>& pixels) {
    EffectWorld world{};
    world.data = pixels.data();
    world.rowBytes = static_cast<std::int32_t>(kWidth * sizeof(Pixel));
    world.width = kWidth;
    world.height = kHeight;
    return world;
}

void WorldKernel8Luminance(benchmark::State& state) {
    std::vector<Pixel8> pixels = Gradient<Pixel8>(kChannelMax8);
    EffectWorld source = WorldOver(pixels);
    RunFrame<Pixel8>(state, mvs::WorldKernel8, source, pixels, mvs::PropertyLuminance);
}

void WorldKernel16Hue(benchmark::State& state) {
    std::vector<Pixel16> pixels = Gradient<Pixel16>(kChannelMax16);
    EffectWorld source = WorldOver(pixels);
    RunFrame<Pixel16>(state, mvs::WorldKernel16, source, pixels, mvs::PropertyHue);
}

void InputKernel8Saturation(benchmark::State& state) {
    std::vector<Pixel8> pixels = Gradient<Pixel8>(kChannelMax8);
    EffectWorld unused{};
    RunFrame<Pixel8>(state, mvs::InputKernel8, unused, pixels, mvs::PropertySaturation);
}

void FieldKernel16(benchmark::State& state) {
    std::vector<Pixel16> pixels = Gradient<Pixel16>(kChannelMax16);
    std::vector<float> samples(pixels.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = mvs::Property16(pixels[i], mvs::PropertyLightness);
    }
    EffectWorld field = WorldOver(samples);
    RunFrame<Pixel16>(state, mvs::FieldKernel16, field, pixels, mvs::PropertyLightness);
}

BENCHMARK(WorldKernel8Luminance)->Unit(benchmark::kMillisecond);
BENCHMARK(WorldKernel16Hue)->Unit(benchmark::kMillisecond);
BENCHMARK(InputKernel8Saturation)->Unit(benchmark::kMillisecond);
BENCHMARK(FieldKernel16)->Unit(benchmark::kMillisecond);

}  // namespace
