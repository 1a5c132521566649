/*
 * Plans a two-pass blur of a float field and runs its blocks, rows in stage 0 and columns in stage
 * 1. PlanBlur sizes the blocks and gives a stage that will run one allocation: its kernel, then a
 * scratch per worker. RunBlurBlockOnFreeWorker claims a worker number for threads that have none,
 * RunBlurJob stays on the calling thread, and both go through RunBlurBlock. Stage 0 has to finish
 * before stage 1 starts, and two blocks must not share a worker number at the same time.
 */
#include "blur/Blur.h"

#include <cstdint>
#include <thread>

#include "blur/Passes.h"
#include "blur/ZeroedMemory.h"

namespace mvs::passes {
namespace {

// A column block needs a ring of taps + kColumnGroup rows, each as wide as its strip; a row block
// needs room for one full row.
std::size_t LineFloats(const BlurStage& stage, const WorldView<float>& field) {
    return stage.columns ? static_cast<std::size_t>(stage.taps + kColumnGroup) *
                               static_cast<std::size_t>(stage.linesPerBlock)
                         : static_cast<std::size_t>(field.width);
}

std::size_t ResultFloats(const BlurStage& stage, const WorldView<float>& field) {
    return stage.columns ? 0 : static_cast<std::size_t>(field.width);
}

std::size_t EdgeFloats(const BlurStage& stage, const WorldView<float>& field) {
    return stage.columns ? 0 : static_cast<std::size_t>(EdgeSpan(stage, field.width)) * kEdgeLanes;
}

std::size_t TileFloats(const BlurStage& stage) {
    return stage.columns ? 0 : static_cast<std::size_t>(kEdgeLanes);
}

std::size_t RowListCount(const BlurStage& stage) {
    return stage.columns ? 2 * static_cast<std::size_t>(stage.taps) + kColumnGroup : 0;
}

}  // namespace

std::size_t TermCount(const BlurStage& stage) {
    return 2 * static_cast<std::size_t>(stage.taps) + 2;
}

// Must count the same buffers that ScratchOf carves: one added only there would push a worker's
// last buffer into the next worker's scratch, or past the allocation. The doubled terms are the
// left and right edges, and the plain and pair tap lists.
std::size_t ScratchBytes(const BlurStage& stage, const WorldView<float>& field) {
    return Aligned(LineFloats(stage, field) * sizeof(float)) +
           Aligned(ResultFloats(stage, field) * sizeof(float)) +
           2 * Aligned(EdgeFloats(stage, field) * sizeof(float)) +
           Aligned(TileFloats(stage) * sizeof(float)) +
           2 * (Aligned(TermCount(stage) * sizeof(float)) +
                Aligned(TermCount(stage) * sizeof(const float*))) +
           Aligned(RowListCount(stage) * sizeof(const float*));
}

// Worker n's share starts n * scratchBytes into the stage's scratch, so worker must be below
// stage.workers.
Scratch ScratchOf(const BlurStage& stage, const WorldView<float>& field, std::int32_t worker) {
    Carver carve{stage.scratch + stage.scratchBytes * static_cast<std::size_t>(worker)};
    Scratch scratch{};
    scratch.line = reinterpret_cast<float*>(carve.Take(LineFloats(stage, field) * sizeof(float)));
    scratch.results =
        reinterpret_cast<float*>(carve.Take(ResultFloats(stage, field) * sizeof(float)));
    scratch.leftEdge =
        reinterpret_cast<float*>(carve.Take(EdgeFloats(stage, field) * sizeof(float)));
    scratch.rightEdge =
        reinterpret_cast<float*>(carve.Take(EdgeFloats(stage, field) * sizeof(float)));
    scratch.tile = reinterpret_cast<float*>(carve.Take(TileFloats(stage) * sizeof(float)));
    scratch.weights = reinterpret_cast<float*>(carve.Take(TermCount(stage) * sizeof(float)));
    scratch.sources =
        reinterpret_cast<const float**>(carve.Take(TermCount(stage) * sizeof(const float*)));
    scratch.pairWeights = reinterpret_cast<float*>(carve.Take(TermCount(stage) * sizeof(float)));
    scratch.pairSources =
        reinterpret_cast<const float**>(carve.Take(TermCount(stage) * sizeof(const float*)));
    scratch.rowList =
        reinterpret_cast<const float**>(carve.Take(RowListCount(stage) * sizeof(const float*)));
    return scratch;
}

TapLists ListsOf(const Scratch& scratch) {
    return {scratch.weights, scratch.sources, scratch.pairWeights, scratch.pairSources,
            scratch.rowList};
}

}  // namespace mvs::passes

namespace mvs {
namespace {

using namespace passes;

// Strips are whole cache lines wide where the field allows, and not so
// narrow that walking down them reads little of each row, or that building
// each row's tap lists costs more than a fraction of convolving it.
constexpr std::int32_t kStripQuantum = 16;
constexpr std::int32_t kNarrowestStrip = 256;
// Floats a strip's working rows may take: a share of a typical 512 KB
// second-level cache.
constexpr std::int64_t kCachedFloats = 32 * 1024;

// Expects a fresh job with field and workers already set: skipped is never cleared here, and
// memory is overwritten without freeing an earlier block.
void PlanStage(BlurJob& job, std::int32_t index, double radius) noexcept {
    BlurStage& stage = job.stages[index];
    stage.columns = index == 1;
    radius = BlurPassRadius(radius);
    const WorldView<float>& field = job.field;
    // A negative size would wrap the buffers' sizes; nothing to blur without
    // pixel memory either.
    if (radius == 0.0 || field.width < 0 || field.height < 0 ||
        (field.data == nullptr && field.width > 0 && field.height > 0)) {
        stage.skipped = true;
        return;
    }
    stage.taps = BlurTaps(radius);
    const std::int32_t wanted = job.workers * kBlurBlocksPerWorker;
    const bool empty = field.width == 0 || field.height == 0;
    if (stage.columns) {
        // Width 10000 with 16 blocks wanted gives 625, rounded up to 640. Width 1000 gives 63,
        // then 64, which the next line raises to 256, so a narrow field gets fewer blocks than
        // wanted.
        std::int32_t strip = CeilDiv(CeilDiv(field.width, wanted), kStripQuantum) * kStripQuantum;
        strip = strip < kNarrowestStrip ? kNarrowestStrip : strip;
        // The rows one output row reads, ring and field, stay within a
        // core's second-level cache where the narrowest strip allows; the
        // ring is bounded in any case.
        const std::int64_t rowsRead = 2 * static_cast<std::int64_t>(stage.taps) + 2;
        // At 40 taps an output row reads 82 rows: 640 * 82 = 52480 is over 32768, so the strip
        // drops to 399 and then to 256. At 100 taps the quotient 162 rounds down to 0, and the
        // minimum restores 256.
        if (strip * rowsRead > kCachedFloats) {
            strip = static_cast<std::int32_t>(kCachedFloats / rowsRead) / kNarrowestStrip *
                    kNarrowestStrip;
            strip = strip < kNarrowestStrip ? kNarrowestStrip : strip;
        }
        const std::int32_t ringRows = stage.taps + kColumnGroup;
        if (static_cast<std::int64_t>(strip) * ringRows > kMaxBlurRingFloats) {
            // This cap outranks kNarrowestStrip and may go below it. The floor on the next line
            // keeps the strip from reaching 0, which CeilDiv would divide by.
            strip = kMaxBlurRingFloats / ringRows / kStripQuantum * kStripQuantum;
            strip = strip < kStripQuantum ? kStripQuantum : strip;
        }
        stage.linesPerBlock = strip < field.width ? strip : field.width;
        stage.blocks = empty ? 0 : CeilDiv(field.width, stage.linesPerBlock);
    } else {
        // Height 1080 with 16 blocks wanted gives 68 rows a block and 16 blocks; height 10 gives 1
        // row a block and only 10 blocks.
        stage.linesPerBlock = empty ? 0 : CeilDiv(field.height, wanted);
        stage.blocks = empty ? 0 : CeilDiv(field.height, stage.linesPerBlock);
    }
    // No more scratches than blocks that can run at once.
    stage.workers =
        stage.blocks < job.workers ? (stage.blocks > 0 ? stage.blocks : 1) : job.workers;

    const std::size_t kernelFloats = static_cast<std::size_t>(stage.taps) + 2;
    stage.scratchBytes = ScratchBytes(stage, field);
    const std::size_t kernelBytes = Aligned(2 * kernelFloats * sizeof(float));
    const std::size_t pairBytes = stage.columns ? PairTapsBytes(stage.taps) : 0;
    // The extra kAlignment bytes leave room to round the start up. An empty field still allocates
    // for one worker, so a failure counts as skipped there too.
    stage.memory = AllocateZeroed(kAlignment + kernelBytes + pairBytes +
                                  stage.scratchBytes * static_cast<std::size_t>(stage.workers));
    if (stage.memory == nullptr) {
        stage.skipped = true;
        // Already set above, so it has to return to 0, or blocks would run with no kernel or
        // scratch behind them.
        stage.blocks = 0;
        return;
    }
    // stage.memory keeps the unrounded address, the one the destructor hands to FreeZeroed.
    auto* const base =
        reinterpret_cast<std::byte*>(Aligned(reinterpret_cast<std::uintptr_t>(stage.memory)));
    auto* const w = reinterpret_cast<float*>(base);
    float* const s = w + kernelFloats;
    BuildBlurKernel(w, s, static_cast<float>(radius));
    stage.w = w;
    stage.s = s;
    if (stage.columns) {
        stage.pairTaps = BuildPairTaps(stage, base + kernelBytes);
    }
    stage.scratch = base + kernelBytes + pairBytes;
}

}  // namespace

BlurJob::~BlurJob() {
    for (BlurStage& stage : stages) {
        FreeZeroed(stage.memory);
    }
    FreeZeroed(streamMemory);
}

void PlanBlur(BlurJob& job, double horizontalRadius, double verticalRadius,
              const WorldView<float>& field, std::int32_t workers, BlurIsa isa) noexcept {
    job.field = field;
    job.isa = isa;
    job.workers = workers < 1 ? 1 : (workers > kMaxBlurWorkers ? kMaxBlurWorkers : workers);
    // Each stage reads the field and the clamped worker count from the job, so they are stored
    // first; PlanStream follows once both stages are planned.
    PlanStage(job, 0, horizontalRadius);
    PlanStage(job, 1, verticalRadius);
    PlanStream(job);
}

// Tells PlanBlurSchedule whether the blur itself can call the fill. With the rows pass skipped or
// without blocks nothing would call it, and the field needs a separate fill stage. Ask only after
// PlanBlur.
bool BlurFillsEveryRow(const BlurJob& job) noexcept {
    const BlurStage& rows = job.stages[0];
    return job.streamed || (!rows.skipped && rows.blocks > 0);
}

void RunBlurBlock(const BlurJob& job, std::int32_t stageIndex, std::int32_t block,
                  std::int32_t worker) noexcept {
    const BlurStage& stage = job.stages[stageIndex];
    if (block < 0 || block >= stage.blocks || worker < 0 || worker >= stage.workers) {
        return;
    }
    // A streamed job gives the stage numbers another meaning: stage 0 saves band edges and stage 1
    // streams the bands, both with scratch from stages[0].
    if (job.streamed) {
        const Scratch rowScratch = ScratchOf(job.stages[0], job.field, worker);
        if (stageIndex == 0) {
            SaveBandEdges(job, block, rowScratch);
        } else {
            StreamBand(job, block, rowScratch, worker);
        }
        return;
    }
    const Scratch scratch = ScratchOf(stage, job.field, worker);
    if (stage.columns) {
        BlurColumnBlock(job, stage, block, scratch);
    } else {
        BlurRowBlock(job, stage, block, scratch);
    }
}

void RunBlurBlockOnFreeWorker(BlurJob& job, std::int32_t stage, std::int32_t block) noexcept {
    const std::int32_t workers = job.stages[stage].workers;
    for (;;) {
        for (std::int32_t worker = 0; worker < workers; ++worker) {
            // A failed exchange overwrites expected with the flag's value, so each try starts from
            // false again.
            bool expected = false;
            // Acquire pairs with the release store below, so the last holder's writes to this
            // scratch are finished before the new holder touches it.
            if (job.busy[worker].compare_exchange_strong(expected, true,
                                                         std::memory_order_acquire)) {
                RunBlurBlock(job, stage, block, worker);
                job.busy[worker].store(false, std::memory_order_release);
                return;
            }
        }
        // More threads than planned workers: one finishes its block soon.
        std::this_thread::yield();
    }
}

// Uses worker 0 without claiming its busy flag, so no other thread may be running blocks of this
// job meanwhile.
void RunBlurJob(const BlurJob& job) noexcept {
    for (std::int32_t stage = 0; stage < kBlurStages; ++stage) {
        for (std::int32_t block = 0; block < job.stages[stage].blocks; ++block) {
            RunBlurBlock(job, stage, block, 0);
        }
    }
}

}  // namespace mvs
