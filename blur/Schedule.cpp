#include "blur/Schedule.h"

namespace mvs {
namespace {

std::int32_t CeilDiv(std::int32_t a, std::int32_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

void FillRows(const BlurSchedule& schedule, std::int32_t first, std::int32_t end) noexcept {
    const WorldView<float>& field = schedule.job.field;
    for (std::int32_t y = first; y < end; ++y) {
        schedule.fill(schedule.fillContext, y, field.Row(y));
    }
}

void FillBlock(const void* context, std::int32_t block) noexcept {
    const auto& schedule = *static_cast<const BlurSchedule*>(context);
    const std::int32_t first = block * schedule.fillRowsPerBlock;
    const std::int32_t height = schedule.job.field.height;
    const std::int32_t end =
        height - first < schedule.fillRowsPerBlock ? height : first + schedule.fillRowsPerBlock;
    FillRows(schedule, first, end);
}

struct StageBlocks {
    BlurJob* job;
    std::int32_t stage;
};

// Executors do not number their threads: each block claims a free scratch.
void StageBlock(const void* context, std::int32_t block) noexcept {
    const auto& blocks = *static_cast<const StageBlocks*>(context);
    RunBlurBlockOnFreeWorker(*blocks.job, blocks.stage, block);
}

bool Skipped(const BlurJob& job) {
    return job.stages[0].skipped || job.stages[1].skipped;
}

}  // namespace

void PlanBlurSchedule(BlurSchedule& schedule, double horizontalRadius, double verticalRadius,
                      const WorldView<float>& field, std::int32_t threads, BlurIsa isa,
                      BlurFillFn fill, const void* fillContext) noexcept {
    BlurJob& job = schedule.job;
    PlanBlur(job, horizontalRadius, verticalRadius, field, threads, isa);
    schedule.fill = fill;
    schedule.fillContext = fillContext;
    if (fill == nullptr) {
        return;
    }
    // Each row measured by the thread that blurs it along, into that
    // thread's copy of the row: the unblurred field never goes out to memory
    // and back.
    if (BlurFillsEveryRow(job)) {
        job.fill = fill;
        job.fillContext = fillContext;
        return;
    }
    schedule.fillStage = true;
    if (field.width <= 0 || field.height <= 0) {
        return;
    }
    const std::int32_t wanted = job.workers * kBlurBlocksPerWorker;
    schedule.fillRowsPerBlock = CeilDiv(field.height, wanted);
    schedule.fillBlocks = CeilDiv(field.height, schedule.fillRowsPerBlock);
}

std::int32_t BlurScheduleBlocks(const BlurSchedule& schedule) noexcept {
    const BlurJob& job = schedule.job;
    if (job.workers == 1) {
        return 0;
    }
    std::int32_t most = schedule.fillStage ? schedule.fillBlocks : 0;
    for (const BlurStage& stage : job.stages) {
        most = stage.blocks > most ? stage.blocks : most;
    }
    return most;
}

bool RunBlurSchedule(BlurSchedule& schedule, const BlurExecutor* executor) {
    BlurJob& job = schedule.job;
    const bool fillAlone = schedule.fillStage && schedule.fillBlocks > 0;
    if (executor == nullptr || BlurScheduleBlocks(schedule) == 0) {
        if (fillAlone) {
            FillRows(schedule, 0, job.field.height);
        }
        RunBlurJob(job);
        return Skipped(job);
    }
    if (fillAlone && !executor->run(executor->self, schedule.fillBlocks, FillBlock, &schedule)) {
        // Filling again is harmless; an unfilled element is not.
        FillRows(schedule, 0, job.field.height);
    }
    for (std::int32_t stage = 0; stage < kBlurStages; ++stage) {
        if (job.stages[stage].blocks == 0) {
            continue;
        }
        const StageBlocks blocks{&job, stage};
        if (executor->run(executor->self, job.stages[stage].blocks, StageBlock, &blocks)) {
            continue;
        }
        if (job.fill != nullptr) {
            // Rows of blocks that did not run were never measured: the blur
            // runs whole again, measuring every row afresh and writing every
            // element, whatever the failed blocks left.
            RunBlurJob(job);
        }
        break;
    }
    return Skipped(job);
}

}  // namespace mvs
