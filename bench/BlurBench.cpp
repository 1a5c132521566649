// Both passes over a full-HD property field; one item is one field sample
// per pass, so the rate shows the cost per tap as the radius grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blur/Blur.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

void BlurFullHd(benchmark::State& state) {
    const auto radius = static_cast<double>(state.range(0));
    std::vector<float> samples(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i % 257) * (1.0f / 256.0f);
    }
    EffectWorld field{};
    field.data = samples.data();
    field.rowBytes = kWidth * 4;
    field.width = kWidth;
    field.height = kHeight;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mvs::BlurField(radius, radius, field));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kWidth * kHeight);
}

BENCHMARK(BlurFullHd)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
