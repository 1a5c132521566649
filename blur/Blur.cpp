#include "blur/Blur.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "blur/ZeroedMemory.h"

namespace mvs {
namespace {

// Positions convolved into the tile at a time before they go out to lines
// that are not a whole strip of adjacent floats.
constexpr std::int32_t kTilePositions = 64;
constexpr std::size_t kTileFloats = static_cast<std::size_t>(kTilePositions) * kStripLanes;
// Blocks per worker, so that uneven blocks still even out across threads.
constexpr std::int32_t kBlocksPerWorker = 4;
// Scratch starts on a cache line: a strip position is one line of 16 floats.
constexpr std::size_t kAlignment = 64;

std::int32_t GroupCount(std::int32_t lines) {
    return lines / kStripLanes + (lines % kStripLanes != 0 ? 1 : 0);
}

void PlanStage(BlurJob& job, std::int32_t index, double radius) noexcept {
    BlurStage& stage = job.stages[index];
    stage.columns = index == 1;
    // The cap comes first so that +infinity blurs as 1000; the test is
    // written so that NaN, like zero and negatives, skips the pass.
    if (radius > kMaxBlurRadius) {
        radius = kMaxBlurRadius;
    }
    const WorldView<float>& field = job.field;
    // A negative size would wrap the buffers' sizes; nothing to blur without
    // pixel memory either.
    if (!(radius > 0.0) || field.width < 0 || field.height < 0 ||
        (field.data == nullptr && field.width > 0 && field.height > 0)) {
        stage.skipped = true;
        return;
    }
    stage.taps = BlurTaps(radius);
    stage.lines = stage.columns ? field.width : field.height;
    stage.length = stage.columns ? field.height : field.width;
    const std::int32_t groups = GroupCount(stage.lines);
    const std::int32_t wanted = job.workers * kBlocksPerWorker;
    const std::int32_t blocks = groups < wanted ? groups : wanted;
    stage.groupsPerBlock = blocks == 0 ? 0 : groups / blocks + (groups % blocks != 0 ? 1 : 0);
    stage.blocks = blocks == 0 ? 0 : (groups + stage.groupsPerBlock - 1) / stage.groupsPerBlock;
    // No more scratch than blocks that can run at once.
    stage.workers = stage.blocks < job.workers ? (stage.blocks > 0 ? stage.blocks : 1) : job.workers;

    const std::size_t kernelFloats = static_cast<std::size_t>(stage.taps) + 2;
    stage.scratchFloats = (static_cast<std::size_t>(stage.length) * kStripLanes + kTileFloats +
                           kAlignment / sizeof(float) - 1) /
                          (kAlignment / sizeof(float)) * (kAlignment / sizeof(float));
    const std::size_t bytes = (2 * kernelFloats + stage.scratchFloats * static_cast<std::size_t>(stage.workers)) *
                                  sizeof(float) +
                              kAlignment;
    stage.memory = AllocateZeroed(bytes);
    if (stage.memory == nullptr) {
        stage.skipped = true;
        stage.blocks = 0;
        return;
    }
    auto* const floats = static_cast<float*>(stage.memory);
    float* const w = floats;
    float* const s = floats + kernelFloats;
    BuildBlurKernel(w, s, static_cast<float>(radius));
    stage.w = w;
    stage.s = s;
    const auto address = reinterpret_cast<std::uintptr_t>(s + kernelFloats);
    stage.scratch = reinterpret_cast<float*>((address + kAlignment - 1) / kAlignment * kAlignment);
}

// Element i of a column is i column steps below its top: the stride shifted
// right by two floats, which keeps a negative stride's sign.
std::ptrdiff_t ColumnStep(const WorldView<float>& field) {
    return static_cast<std::ptrdiff_t>(field.rowBytes >> 2);
}

float* ColumnTop(const WorldView<float>& field, std::int32_t x) {
    return reinterpret_cast<float*>(field.data) + x;
}

void BlurRowGroup(const BlurJob& job, const BlurStage& stage, std::int32_t first,
                  float* scratch) noexcept {
    const WorldView<float>& field = job.field;
    const std::int32_t lanes = stage.lines - first < kStripLanes ? stage.lines - first : kStripLanes;
    const std::int32_t count = stage.length;
    float* const strip = scratch;
    float* const tile = scratch + static_cast<std::size_t>(count) * kStripLanes;
    for (std::int32_t k = 0; k < lanes; ++k) {
        const float* const row = field.Row(first + k);
        for (std::int32_t x = 0; x < count; ++x) {
            strip[static_cast<std::ptrdiff_t>(x) * kStripLanes + k] = row[x];
        }
    }
    for (std::int32_t begin = 0; begin < count; begin += kTilePositions) {
        const std::int32_t end = count - begin < kTilePositions ? count : begin + kTilePositions;
        ConvolveStrip(job.isa, strip, count, stage.w, stage.s, stage.taps, begin, end, tile,
                      kStripLanes);
        for (std::int32_t k = 0; k < lanes; ++k) {
            float* const row = field.Row(first + k);
            for (std::int32_t x = begin; x < end; ++x) {
                row[x] = tile[static_cast<std::ptrdiff_t>(x - begin) * kStripLanes + k];
            }
        }
    }
}

void BlurColumnGroup(const BlurJob& job, const BlurStage& stage, std::int32_t first,
                     float* scratch) noexcept {
    const WorldView<float>& field = job.field;
    const std::int32_t lanes = stage.lines - first < kStripLanes ? stage.lines - first : kStripLanes;
    const std::int32_t count = stage.length;
    const std::ptrdiff_t step = ColumnStep(field);
    float* const top = ColumnTop(field, first);
    float* const strip = scratch;
    float* const tile = scratch + static_cast<std::size_t>(count) * kStripLanes;
    const std::size_t laneBytes = static_cast<std::size_t>(lanes) * sizeof(float);
    for (std::int32_t i = 0; i < count; ++i) {
        std::memcpy(strip + static_cast<std::ptrdiff_t>(i) * kStripLanes, top + i * step, laneBytes);
    }
    if (lanes == kStripLanes) {
        // A whole strip is 16 adjacent floats of every row: written in place.
        ConvolveStrip(job.isa, strip, count, stage.w, stage.s, stage.taps, 0, count, top, step);
        return;
    }
    for (std::int32_t begin = 0; begin < count; begin += kTilePositions) {
        const std::int32_t end = count - begin < kTilePositions ? count : begin + kTilePositions;
        ConvolveStrip(job.isa, strip, count, stage.w, stage.s, stage.taps, begin, end, tile,
                      kStripLanes);
        for (std::int32_t i = begin; i < end; ++i) {
            std::memcpy(top + i * step, tile + static_cast<std::ptrdiff_t>(i - begin) * kStripLanes,
                        laneBytes);
        }
    }
}

}  // namespace

BlurJob::~BlurJob() {
    for (BlurStage& stage : stages) {
        FreeZeroed(stage.memory);
    }
}

void PlanBlur(BlurJob& job, double horizontalRadius, double verticalRadius,
              const WorldView<float>& field, std::int32_t workers, BlurIsa isa) noexcept {
    job.field = field;
    job.isa = isa;
    job.workers = workers < 1 ? 1 : (workers > kMaxBlurWorkers ? kMaxBlurWorkers : workers);
    PlanStage(job, 0, horizontalRadius);
    PlanStage(job, 1, verticalRadius);
}

void RunBlurBlock(const BlurJob& job, std::int32_t stageIndex, std::int32_t block,
                  std::int32_t worker) noexcept {
    const BlurStage& stage = job.stages[stageIndex];
    if (block < 0 || block >= stage.blocks || worker < 0 || worker >= stage.workers) {
        return;
    }
    float* const scratch = stage.scratch + stage.scratchFloats * static_cast<std::size_t>(worker);
    const std::int32_t firstGroup = block * stage.groupsPerBlock;
    const std::int32_t groups = GroupCount(stage.lines);
    const std::int32_t endGroup =
        groups - firstGroup < stage.groupsPerBlock ? groups : firstGroup + stage.groupsPerBlock;
    for (std::int32_t group = firstGroup; group < endGroup; ++group) {
        if (stage.columns) {
            BlurColumnGroup(job, stage, group * kStripLanes, scratch);
        } else {
            BlurRowGroup(job, stage, group * kStripLanes, scratch);
        }
    }
}

void RunBlurBlockOnFreeWorker(BlurJob& job, std::int32_t stage, std::int32_t block) noexcept {
    const std::int32_t workers = job.stages[stage].workers;
    for (;;) {
        for (std::int32_t worker = 0; worker < workers; ++worker) {
            bool expected = false;
            if (job.busy[worker].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
                RunBlurBlock(job, stage, block, worker);
                job.busy[worker].store(false, std::memory_order_release);
                return;
            }
        }
        // More threads than planned workers: one finishes its block soon.
        std::this_thread::yield();
    }
}

void RunBlurJob(const BlurJob& job) noexcept {
    for (std::int32_t stage = 0; stage < kBlurStages; ++stage) {
        for (std::int32_t block = 0; block < job.stages[stage].blocks; ++block) {
            RunBlurBlock(job, stage, block, 0);
        }
    }
}

bool BlurField(double horizontalRadius, double verticalRadius,
               const WorldView<float>& field) noexcept {
    BlurJob job;
    PlanBlur(job, horizontalRadius, verticalRadius, field, 1, BlurIsaOfThisCpu());
    RunBlurJob(job);
    return job.stages[0].skipped || job.stages[1].skipped;
}

bool BlurRows(double radius, const WorldView<float>& field) noexcept {
    BlurJob job;
    job.field = field;
    job.isa = BlurIsaOfThisCpu();
    job.workers = 1;
    PlanStage(job, 0, radius);
    RunBlurJob(job);
    return job.stages[0].skipped;
}

bool BlurColumns(double radius, const WorldView<float>& field) noexcept {
    BlurJob job;
    job.field = field;
    job.isa = BlurIsaOfThisCpu();
    job.workers = 1;
    PlanStage(job, 1, radius);
    RunBlurJob(job);
    return job.stages[1].skipped;
}

}  // namespace mvs
