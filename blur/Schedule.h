#pragma once
// How a blur is shared out over threads, apart from what it computes: the
// plan (blocks, streaming, scratch) for the threads an executor offers, a
// fill of the field's rows where the blur does not measure them itself, the
// order of the stages, and what a stage the executor could not run leaves.
// The render, the benchmarks and the tests differ only in their executor.

#include <cstdint>

#include "blur/Blur.h"
#include "host/WorldView.h"

namespace mvs {

// Threads that run a stage's blocks.
struct BlurExecutor {
    using Task = void (*)(const void* context, std::int32_t index) noexcept;
    // Calls task(context, i) once for every i below count, in any order, on
    // up to threads threads at once, and returns true when every call has
    // returned; false when it could not make them all (any of them may then
    // have run, or none). May throw what the threads' owner throws.
    bool (*run)(void* self, std::int32_t count, Task task, const void* context) = nullptr;
    void* self = nullptr;
    std::int32_t threads = 1;
};

struct BlurSchedule {
    BlurJob job;
    // Without a fill the field holds its values already. With one, the rows
    // pass measures every row it reads through it (job.fill) where it reads
    // them all; otherwise a stage of its own fills the field first, blocks
    // of fillRowsPerBlock rows.
    BlurFillFn fill = nullptr;
    const void* fillContext = nullptr;
    bool fillStage = false;
    std::int32_t fillRowsPerBlock = 0;
    std::int32_t fillBlocks = 0;
};

// Plans the blur of field, rows with horizontalRadius and columns with
// verticalRadius, for threads concurrent blocks (1: all on the calling
// thread), on isa, its values written by fill(fillContext, y, row) when fill
// is given. A schedule is planned once.
void PlanBlurSchedule(BlurSchedule& schedule, double horizontalRadius, double verticalRadius,
                      const WorldView<float>& field, std::int32_t threads, BlurIsa isa,
                      BlurFillFn fill, const void* fillContext) noexcept;

// The most blocks one call of the executor is given; 0 when the schedule
// runs on the calling thread and needs no executor.
std::int32_t BlurScheduleBlocks(const BlurSchedule& schedule) noexcept;

// Runs the planned schedule, every stage through executor (null, or a
// schedule of 0 blocks: on the calling thread). Where the executor fails the
// fill, the calling thread fills the field again; where it fails a stage of
// a blur that measures its own rows, the calling thread runs the blur whole
// again, so the field is the same as if nothing had failed; a stage failed
// otherwise ends the blur with the field partly blurred, since running its
// blocks again would blur some twice. Returns true when a pass was skipped
// (see BlurField).
bool RunBlurSchedule(BlurSchedule& schedule, const BlurExecutor* executor);

}  // namespace mvs
