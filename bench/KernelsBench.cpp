// The wipe kernels called once per pixel over a full-HD frame, the way the
// host's iteration calls them; one item is one output pixel. Each runs as
// the plain kernel and as the one a render picks for its property and
// source: the ratio of the two is the specialisation's gain.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/Kernels.h"
#include "render/Measures.h"
#include "render/Reference.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// Opaque pixels whose red climbs across the frame and green down it, while blue repeats along the
// diagonals, so neighbouring pixels differ. With a max of 255, red at x = 960 is 960 * 255 / 1920
// = 127 and stops at 254 in the last column; the modulo by max + 1 lets blue reach max before it
// wraps to 0.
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
void RunFrame(benchmark::State& state, mvs::KernelSource from, bool picked, EffectWorld& source,
              std::vector<Pixel>& input, std::int32_t property) {
    std::vector<Pixel> output(input.size());
    // The fifth value is the reciprocal of the distance between the two before it, plus 0.001: 1 /
    // 0.201, about 4.975. The window keeps the address of source, so source has to outlive the
    // loop.
    mvs::WipeWindow window{property, 0, 0.3f, 0.5f, 1.0f / ((0.5f - 0.3f) + 0.001f), &source};
    EffectWorld frame{};
    frame.width = kWidth;
    frame.height = kHeight;
    // Chosen once, before the timed loop, so the cost of picking stays out of the result. Both
    // variants are then called through the same kind of pointer, which leaves the kernel itself as
    // the difference.
    const mvs::WipeKernelFn<Pixel> kernel =
        picked ? mvs::PickKernel<Pixel>(from, window, frame) : mvs::KernelFor<Pixel>(from);
    for (auto _ : state) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
                kernel(&window, x, y, &input[i], &output[i]);
            }
        }
        // Nothing reads output afterwards; these two make the compiler treat its contents as used,
        // so the stores can't be dropped.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    // The product starts from the 64-bit iteration count. At 2,073,600 pixels a frame, 32-bit
    // arithmetic would overflow after 1,035 frames.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A world that borrows the vector's memory: the vector must outlive it and not be resized. Rows
// are packed, so a float field has 1920 * 4 = 7680 bytes a row.
template <typename Pixel>
EffectWorld WorldOver(std::vector<Pixel>& pixels) {
    EffectWorld world{};
    world.data = pixels.data();
    world.rowBytes = static_cast<std::int32_t>(kWidth * sizeof(Pixel));
    world.width = kWidth;
    world.height = kHeight;
    return world;
}

void WorldKernel8Luminance(benchmark::State& state, bool picked) {
    std::vector<Pixel8> pixels = Gradient<Pixel8>(kChannelMax8);
    EffectWorld source = WorldOver(pixels);
    RunFrame<Pixel8>(state, mvs::KernelSource::World, picked, source, pixels,
                     mvs::PropertyLuminance);
}

void WorldKernel16Hue(benchmark::State& state, bool picked) {
    std::vector<Pixel16> pixels = Gradient<Pixel16>(kChannelMax16);
    EffectWorld source = WorldOver(pixels);
    RunFrame<Pixel16>(state, mvs::KernelSource::World, picked, source, pixels, mvs::PropertyHue);
}

void InputKernel8Saturation(benchmark::State& state, bool picked) {
    std::vector<Pixel8> pixels = Gradient<Pixel8>(kChannelMax8);
    // The input kernel is given its pixel with each call, so the window's source can stay an empty
    // world.
    EffectWorld unused{};
    RunFrame<Pixel8>(state, mvs::KernelSource::Input, picked, unused, pixels,
                     mvs::PropertySaturation);
}

void FieldKernel16(benchmark::State& state, bool picked) {
    std::vector<Pixel16> pixels = Gradient<Pixel16>(kChannelMax16);
    std::vector<float> samples(pixels.size());
    // The field is measured before timing starts, with the same property the kernel is later
    // picked for, so only the kernel's use of the samples is timed.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = mvs::Property16(pixels[i], mvs::PropertyLightness);
    }
    EffectWorld field = WorldOver(samples);
    RunFrame<Pixel16>(state, mvs::KernelSource::Field, picked, field, pixels,
                      mvs::PropertyLightness);
}

BENCHMARK_CAPTURE(WorldKernel8Luminance, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorldKernel8Luminance, picked, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorldKernel16Hue, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorldKernel16Hue, picked, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InputKernel8Saturation, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InputKernel8Saturation, picked, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FieldKernel16, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FieldKernel16, picked, true)->Unit(benchmark::kMillisecond);

}  // namespace
