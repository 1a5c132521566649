// Both passes over a full-HD property field; one item is one field sample
// per pass, so the rate shows the cost per tap as the radius grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "blur/Blur.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

std::vector<float> Samples() {
    std::vector<float> samples(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i % 257) * (1.0f / 256.0f);
    }
    return samples;
}

EffectWorld FieldOver(std::vector<float>& samples) {
    EffectWorld field{};
    field.data = samples.data();
    field.rowBytes = kWidth * 4;
    field.width = kWidth;
    field.height = kHeight;
    return field;
}

void BlurFullHd(benchmark::State& state) {
    const auto radius = static_cast<double>(state.range(0));
    std::vector<float> samples = Samples();
    EffectWorld field = FieldOver(samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mvs::BlurField(radius, radius, WorldView<float>::Of(field)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kWidth * kHeight);
}

BENCHMARK(BlurFullHd)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The plain form of the rows pass, ConvolveClamped for every element, next to
// BlurRows, which sums the interior in chunks with the same bits (a blur test
// holds them equal): the ratio of the two is the chunking's gain.
void RowsPlain(benchmark::State& state) {
    const auto radius = static_cast<double>(state.range(0));
    const std::int32_t taps = mvs::BlurTaps(radius);
    std::vector<float> w(static_cast<std::size_t>(taps) + 2), s(w.size());
    mvs::BuildBlurKernel(w.data(), s.data(), static_cast<float>(radius));
    std::vector<float> samples = Samples(), line(kWidth);
    for (auto _ : state) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
            float* row = samples.data() + static_cast<std::ptrdiff_t>(y) * kWidth;
            std::copy(row, row + kWidth, line.begin());
            for (std::int32_t x = 0; x < kWidth; ++x) {
                row[x] = mvs::ConvolveClamped(x, kWidth, line.data(), w.data(), s.data(), taps);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void RowsChunked(benchmark::State& state) {
    const auto radius = static_cast<double>(state.range(0));
    std::vector<float> samples = Samples();
    EffectWorld field = FieldOver(samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mvs::BlurRows(radius, WorldView<float>::Of(field)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(RowsPlain)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(RowsChunked)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
