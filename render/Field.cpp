#include "render/Field.h"

#include <algorithm>
#include <thread>

#include "blur/Blur.h"
#include "host/PixelTraits.h"
#include "render/Measures.h"

namespace mvs {
namespace {

// The property is fixed per fill, so the measure is inlined into the loop
// instead of chosen for every pixel, and the loop is compiled once more for
// the wider vectors: each element still takes the measure's own operations,
// so both give the same bits.
template <std::int32_t property, typename Pixel>
__attribute__((always_inline)) inline void MeasureRun(float* out, const Pixel* in,
                                                      std::int32_t count) noexcept {
    for (std::int32_t x = 0; x < count; ++x) {
        out[x] = MeasureAs<property>(in[x]);
    }
}

template <std::int32_t property, typename Pixel>
__attribute__((target("avx2"))) void MeasureRunAvx2(float* out, const Pixel* in,
                                                    std::int32_t count) noexcept {
    MeasureRun<property>(out, in, count);
}

template <std::int32_t property, typename Pixel>
void FillAs(const WorldView<float>& field, const WorldView<const Pixel>& gradient,
            BlurIsa isa) noexcept {
    // A gradient without pixels (no memory, or no width) is measured
    // nowhere: not even its row addresses are formed.
    const std::int32_t width = std::min(field.width, gradient.width);
    const std::int32_t height = gradient.HasPixels() ? std::min(field.height, gradient.height) : 0;
    for (std::int32_t y = 0; y < field.height; ++y) {
        float* out = field.Row(y);
        std::int32_t x = 0;
        if (y < height && width > 0) {
            if (isa == BlurIsa::Avx2) {
                MeasureRunAvx2<property>(out, gradient.Row(y), width);
            } else {
                MeasureRun<property>(out, gradient.Row(y), width);
            }
            x = width;
        }
        for (; x < field.width; ++x) {
            out[x] = 0.0f;
        }
    }
}

template <typename Pixel>
void Fill(const WorldView<float>& field, const WorldView<const Pixel>& gradient,
          std::int32_t property, BlurIsa isa) noexcept {
    WithProperty(property, [&](auto p) { FillAs<p()>(field, gradient, isa); });
}

// Below this many elements the field is filled and blurred on the render's
// thread: a scratch world and three iterations would cost more than they
// save.
constexpr std::int64_t kSharedElements = 256 * 256;

template <typename Pixel>
struct FillWork {
    WorldView<float> field;
    WorldView<const Pixel> gradient;
    std::int32_t property;
    std::int32_t rowsPerBlock;
    BlurIsa isa;
};

// Rows of the field from y0 on, and of the gradient as far as it reaches.
template <typename Element>
WorldView<Element> Rows(const WorldView<Element>& world, std::int32_t y0, std::int32_t rows) {
    const std::int32_t left = world.height - y0;
    const std::int32_t height = std::max(0, std::min(rows, left));
    return {
        height > 0 ? reinterpret_cast<typename WorldView<Element>::Byte*>(world.Row(y0)) : nullptr,
        world.rowBytes, world.width, height};
}

template <typename Pixel>
ErrorCode FillBlock(void* refcon, std::int32_t, std::int32_t block, Pixel*, Pixel*) {
    const auto& work = *static_cast<const FillWork<Pixel>*>(refcon);
    const std::int32_t y0 = block * work.rowsPerBlock;
    if (y0 < work.field.height) {
        Fill(Rows(work.field, y0, work.rowsPerBlock), Rows(work.gradient, y0, work.rowsPerBlock),
             work.property, work.isa);
    }
    return ErrNone;
}

// The blur's source of row y: the field row's values measured straight into
// the blur's copy of the row.
template <typename Pixel>
void MeasureFieldRow(const void* context, std::int32_t y, float* out) noexcept {
    const auto& work = *static_cast<const FillWork<Pixel>*>(context);
    const WorldView<float> row{reinterpret_cast<std::byte*>(out), work.field.rowBytes,
                               work.field.width, 1};
    Fill(row, Rows(work.gradient, y, 1), work.property, work.isa);
}

struct BlurWork {
    BlurJob* job;
    std::int32_t stage;
};

template <typename Pixel>
ErrorCode BlurBlock(void* refcon, std::int32_t, std::int32_t block, Pixel*, Pixel*) {
    const auto& work = *static_cast<const BlurWork*>(refcon);
    RunBlurBlockOnFreeWorker(*work.job, work.stage, block);
    return ErrNone;
}

template <typename Pixel>
void FillAndBlur(RenderContext& context, const WorldView<float>& field,
                 const WorldView<const Pixel>& gradient, std::int32_t property, double horizontal,
                 double vertical) {
    const unsigned cores = std::thread::hardware_concurrency();
    const std::int32_t workers =
        static_cast<std::int32_t>(std::min<unsigned>(cores == 0 ? 1 : cores, kMaxBlurWorkers));
    const std::int64_t elements = static_cast<std::int64_t>(field.width) * field.height;
    const BlurIsa isa = BlurIsaOfThisCpu();
    if (workers == 1 || elements < kSharedElements) {
        Fill(field, gradient, property, isa);
        BlurField(horizontal, vertical, field);
        return;
    }
    BlurJob job;
    PlanBlur(job, horizontal, vertical, field, workers, isa);
    const std::int32_t wanted = workers * kBlurBlocksPerWorker;
    FillWork<Pixel> fill{field, gradient, property, (field.height + wanted - 1) / wanted, isa};
    // Each row measured by the thread that blurs it along, into that
    // thread's copy of the row: the unblurred field never goes out to memory
    // and back.
    const bool fused = BlurFillsEveryRow(job);
    if (fused) {
        job.fill = &MeasureFieldRow<Pixel>;
        job.fillContext = &fill;
    }
    const std::int32_t fillBlocks =
        fused ? 0 : (field.height + fill.rowsPerBlock - 1) / fill.rowsPerBlock;
    const std::int32_t blocks = std::max({fillBlocks, job.stages[0].blocks, job.stages[1].blocks});

    ScratchWorld world(context);
    EffectWorld* const pixels =
        world.Create(1, blocks, PixelTraits<Pixel>::kFormat, false) == ErrNone ? world.World()
                                                                               : nullptr;
    if (pixels == nullptr) {
        if (!fused) {
            Fill(field, gradient, property, isa);
        }
        RunBlurJob(job);
        return;
    }
    if (!fused &&
        Iterate(context, 0, blocks, nullptr, nullptr, &fill, FillBlock<Pixel>, pixels) != ErrNone) {
        // Filling again is harmless; an unfilled element is not.
        Fill(field, gradient, property, isa);
    }
    for (std::int32_t stage = 0; stage < kBlurStages; ++stage) {
        if (job.stages[stage].blocks == 0) {
            continue;
        }
        BlurWork work{&job, stage};
        if (Iterate(context, 0, blocks, nullptr, nullptr, &work, BlurBlock<Pixel>, pixels) ==
            ErrNone) {
            continue;
        }
        if (fused) {
            // Rows of blocks that did not run were never measured: the blur
            // runs whole again on this thread, measuring every row afresh and
            // writing every element, whatever the failed blocks left.
            RunBlurJob(job);
        }
        // Otherwise blocks may have run before the failure: running them
        // again would blur them twice, so the field stays partly blurred.
        return;
    }
}

}  // namespace

void FillAndBlurField(RenderContext& context, const WorldView<float>& field,
                      const WorldView<const Pixel16>& gradient, std::int32_t property,
                      double horizontalRadius, double verticalRadius) {
    FillAndBlur(context, field, gradient, property, horizontalRadius, verticalRadius);
}

void FillAndBlurField(RenderContext& context, const WorldView<float>& field,
                      const WorldView<const Pixel8>& gradient, std::int32_t property,
                      double horizontalRadius, double verticalRadius) {
    FillAndBlur(context, field, gradient, property, horizontalRadius, verticalRadius);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property, BlurIsa isa) noexcept {
    Fill(field, gradient, property, isa);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property, BlurIsa isa) noexcept {
    Fill(field, gradient, property, isa);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property) noexcept {
    Fill(field, gradient, property, BlurIsaOfThisCpu());
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property) noexcept {
    Fill(field, gradient, property, BlurIsaOfThisCpu());
}

}  // namespace mvs
