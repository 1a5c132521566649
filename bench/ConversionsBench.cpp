// A decoded 1920x1080 4:2:0 frame of noise to R, G, B, A: the FFmpeg
// libraries' converter in its exact mode on one thread, against the tool's
// own loops that give the same bytes, plain and with AVX2.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

#include "Ratios.h"
#include "cli/RgbaFrames.h"
#include "cli/Yuv420Rgba.h"

namespace {

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

Frame Allocated(AVPixelFormat format) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = 1920;
    frame->height = 1080;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    return frame;
}

Frame Noise() {
    Frame frame = Allocated(AV_PIX_FMT_YUV420P);
    std::uint32_t seed = 7;
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? 1080 : 540;
        for (int i = 0; i < frame->linesize[p] * rows; ++i) {
            seed = seed * 1103515245U + 12345U;
            frame->data[p][i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    return frame;
}

void BM_Yuv420ToRgbaConverter(benchmark::State& state) {
    const Frame source = Noise();
    const Frame out = Allocated(AV_PIX_FMT_RGBA);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mvs::cli::ConverterToRgba(*source, *out, 1));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Yuv420ToRgbaConverter)->Unit(benchmark::kMillisecond);

void BM_Yuv420ToRgbaOwn(benchmark::State& state) {
    const auto code = static_cast<mvs::cli::Yuv420Code>(state.range(0));
    if (code == mvs::cli::Yuv420Code::Avx2 &&
        mvs::cli::Yuv420CodeOfThisCpu() != mvs::cli::Yuv420Code::Avx2) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const Frame source = Noise();
    const Frame out = Allocated(AV_PIX_FMT_RGBA);
    for (auto _ : state) {
        mvs::cli::Yuv420ToRgba(*source, out->data[0], out->linesize[0], code);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Yuv420ToRgbaOwn)
    ->Arg(static_cast<int>(mvs::cli::Yuv420Code::Plain))
    ->Arg(static_cast<int>(mvs::cli::Yuv420Code::Avx2))
    ->Unit(benchmark::kMillisecond);

const bool kRatios =
    bench::AddRatio({"4:2:0 to RGBA own AVX2 / converter, 1080p, one thread",
                     "BM_Yuv420ToRgbaOwn/1", "BM_Yuv420ToRgbaConverter", bench::Goal::AtMost,
                     0.25}) &&
    bench::AddRatio({"4:2:0 to RGBA own plain / converter, 1080p, one thread",
                     "BM_Yuv420ToRgbaOwn/0", "BM_Yuv420ToRgbaConverter", bench::Goal::AtMost, 1.0});

}  // namespace
