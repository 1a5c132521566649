// A decoded 1920x1080 4:2:0 frame of noise to R, G, B, A, and a rendered
// one to ProRes 4444's 4:4:4 10-bit Y, Cb, Cr and alpha: the FFmpeg
// libraries' converter in its exact mode on one thread, against the tool's
// own loops that give the same bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "Ratios.h"
#include "cli/EncoderFrames.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/RgbaFrames.h"
#include "cli/Yuv420Rgba.h"

namespace {

// Compares the library converter with the tool's own loops in two directions: 4:2:0 to RGBA, and
// RGBA to 10-bit 4:4:4 with alpha. Source and output are allocated before the timed loop and
// reused by every iteration, so allocation isn't measured; Frame owns each AVFrame and releases it
// through av_frame_free. Arguments choose the variant of a benchmark, and kRatios refers to the
// variants by the name with that argument appended.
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
    // Format and size have to be set before this call, which derives the planes from them.
    // Alignment 0 lets FFmpeg choose, so a row may be longer than its pixels. On failure the
    // deleter still frees the frame.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    return frame;
}

Frame Noise() {
    Frame frame = Allocated(AV_PIX_FMT_YUV420P);
    std::uint32_t seed = 7;
    for (int p = 0; p < 3; ++p) {
        // The chroma planes have half the rows of luma; their own linesize covers the halved
        // width.
        const int rows = p == 0 ? 1080 : 540;
        for (int i = 0; i < frame->linesize[p] * rows; ++i) {
            seed = seed * 1103515245U + 12345U;
            // Takes the top byte, the best mixed bits of the generator. The fixed seed gives both
            // benchmarks the same picture; its first byte is 204.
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
    // Multiplying from the left keeps the product in the 64-bit type of iterations(); a 32-bit int
    // would overflow after 1035 frames.
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Yuv420ToRgbaConverter)->Unit(benchmark::kMillisecond);

void BM_Yuv420ToRgbaOwn(benchmark::State& state) {
    const auto code = static_cast<mvs::cli::ConversionCode>(state.range(0));
    // Running the AVX2 loops on a processor without them would stop the program on an illegal
    // instruction, so this case reports itself as skipped.
    if (code == mvs::cli::ConversionCode::Avx2 &&
        mvs::cli::ConversionCodeOfThisCpu() != mvs::cli::ConversionCode::Avx2) {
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
// kRatios expects Plain to be 0 and Avx2 to be 1, since the argument's number ends the benchmark's
// name.
BENCHMARK(BM_Yuv420ToRgbaOwn)
    ->Arg(static_cast<int>(mvs::cli::ConversionCode::Plain))
    ->Arg(static_cast<int>(mvs::cli::ConversionCode::Avx2))
    ->Unit(benchmark::kMillisecond);

void BM_RgbaToYuva444(benchmark::State& state) {
    const bool own = state.range(0) != 0;
    mvs::cli::Picture picture =
        mvs::cli::Allocated(mvs::cli::RgbaSpec(1920, 1080, mvs::cli::ChannelType::UInt8), false);
    auto* bytes = reinterpret_cast<std::uint8_t*>(picture.Row(0));
    std::uint32_t seed = 3;
    // Fills the picture as one run of bytes from row 0, so it relies on rows that follow each
    // other without gaps.
    for (std::size_t i = 0; i < picture.Shape().Bytes(); ++i) {
        seed = seed * 1103515245U + 12345U;
        bytes[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    mvs::cli::FrameStrips strips;
    strips.header = picture.Shape();
    // Holds picture by reference, so picture must outlive strips.
    strips.rows = [&](int top, int end) { return mvs::cli::RowsOf(picture, top, end); };
    const Frame out = Allocated(AV_PIX_FMT_YUVA444P10LE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            own ? mvs::cli::ConvertForEncoder(strips, *out, SWS_CS_ITU709, false)
                : mvs::cli::ConverterForEncoder(strips, *out, SWS_CS_ITU709, false));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_RgbaToYuva444)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The && chain stops at the first AddRatio that returns false, and later ratios would then not be
// added.
const bool kRatios =
    bench::AddRatio({"4:2:0 to RGBA own AVX2 / converter, 1080p, one thread",
                     "BM_Yuv420ToRgbaOwn/1", "BM_Yuv420ToRgbaConverter", bench::Goal::AtMost,
                     0.25}) &&
    bench::AddRatio({"4:2:0 to RGBA own plain / converter, 1080p, one thread",
                     "BM_Yuv420ToRgbaOwn/0", "BM_Yuv420ToRgbaConverter", bench::Goal::AtMost,
                     1.0}) &&
    bench::AddRatio({"RGBA to 4:4:4 10-bit own / converter, 1080p, one thread",
                     "BM_RgbaToYuva444/1", "BM_RgbaToYuva444/0", bench::Goal::AtMost, 0.5});

}  // namespace
