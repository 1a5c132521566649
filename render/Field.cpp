#include "render/Field.h"

#include <algorithm>
#include <thread>

#include "blur/Blur.h"
#include "blur/Schedule.h"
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
            if (isa >= BlurIsa::Avx2) {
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
    BlurIsa isa;
};

template <typename Pixel>
void MeasureRow(const WorldView<const Pixel>& gradient, std::int32_t property, BlurIsa isa,
                std::int32_t y, float* out, std::int32_t width) noexcept {
    const WorldView<float> row{reinterpret_cast<std::byte*>(out), 0, width, 1};
    // The gradient's row y alone; none below its last row or without pixels,
    // whose row addresses are not even formed.
    const bool measured = gradient.HasPixels() && y >= 0 && y < gradient.height;
    const WorldView<const Pixel> source{
        measured ? reinterpret_cast<typename WorldView<const Pixel>::Byte*>(gradient.Row(y))
                 : nullptr,
        gradient.rowBytes, gradient.width, measured ? 1 : 0};
    Fill(row, source, property, isa);
}

// The blur's source of row y: the field row's values measured straight into
// the blur's copy of the row, or into the field.
template <typename Pixel>
void MeasureFieldRowHook(const void* context, std::int32_t y, float* out) noexcept {
    const auto& work = *static_cast<const FillWork<Pixel>*>(context);
    MeasureFieldRow(work.gradient, work.property, work.isa, y, out, work.field.width);
}

// The blur's executor: the host's iteration of the render's depth over a
// scratch world one pixel wide, one block per pixel.
struct HostIteration {
    RenderContext* render;
    EffectWorld* blocks;
};

struct HostBlocks {
    BlurExecutor::Task task;
    const void* context;
    std::int32_t count;
};

template <typename Pixel>
ErrorCode RunHostBlock(void* refcon, std::int32_t, std::int32_t block, Pixel*, Pixel*) {
    const auto& blocks = *static_cast<const HostBlocks*>(refcon);
    if (block < blocks.count) {
        blocks.task(blocks.context, block);
    }
    return ErrNone;
}

template <typename Pixel>
bool RunOnHost(void* self, std::int32_t count, BlurExecutor::Task task, const void* context) {
    const auto& host = *static_cast<const HostIteration*>(self);
    HostBlocks blocks{task, context, count};
    return Iterate(*host.render, 0, host.blocks->height, nullptr, nullptr, &blocks,
                   RunHostBlock<Pixel>, host.blocks) == ErrNone;
}

template <typename Pixel>
void FillAndBlur(RenderContext& context, const WorldView<float>& field,
                 const WorldView<const Pixel>& gradient, std::int32_t property, double horizontal,
                 double vertical) {
    const unsigned cores = std::thread::hardware_concurrency();
    const std::int64_t elements = static_cast<std::int64_t>(field.width) * field.height;
    const std::int32_t threads = elements < kSharedElements
                                     ? 1
                                     : static_cast<std::int32_t>(std::min<unsigned>(
                                           cores == 0 ? 1 : cores, kMaxBlurWorkers));
    const BlurIsa isa = BlurIsaOfThisCpu();
    const FillWork<Pixel> fill{field, gradient, property, isa};
    BlurSchedule schedule;
    PlanBlurSchedule(schedule, horizontal, vertical, field, threads, isa,
                     &MeasureFieldRowHook<Pixel>, &fill);
    const std::int32_t blocks = BlurScheduleBlocks(schedule);
    ScratchWorld world(context);
    EffectWorld* const pixels =
        blocks > 0 && world.Create(1, blocks, PixelTraits<Pixel>::kFormat, false) == ErrNone
            ? world.World()
            : nullptr;
    HostIteration host{&context, pixels};
    const BlurExecutor executor{&RunOnHost<Pixel>, &host, threads};
    RunBlurSchedule(schedule, pixels != nullptr ? &executor : nullptr);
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

void MeasureFieldRow(const WorldView<const Pixel16>& gradient, std::int32_t property, BlurIsa isa,
                     std::int32_t y, float* out, std::int32_t width) noexcept {
    MeasureRow(gradient, property, isa, y, out, width);
}

void MeasureFieldRow(const WorldView<const Pixel8>& gradient, std::int32_t property, BlurIsa isa,
                     std::int32_t y, float* out, std::int32_t width) noexcept {
    MeasureRow(gradient, property, isa, y, out, width);
}

}  // namespace mvs
