#pragma once
// Separable smooth blur of a property field, one float per element. Edge
// samples repeat the edge value. Every element gets exactly ConvolveClamped's
// operations in its order, so any pass, on any instruction set and any
// number of threads, gives the bits of the plain form in blur/Reference.h.
// blur/Schedule.h runs it on an executor's threads; blur/OneThread.h, for
// tests and benchmarks, on the calling thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "blur/Kernel.h"
#include "blur/Sums.h"
#include "host/WorldView.h"

namespace mvs {

// ---------------------------------------------------------------------------
// The blur as blocks of lines, for a scheduler with several threads.
//
// PlanBlur takes each pass's memory; the job gives it back when destroyed.
// A pass is skipped when BlurPassRadius gives its radius 0, when the field
// has a negative width or height, or a positive size without pixel memory
// (all before anything is allocated), or when its memory cannot be had. A
// field of width or height 0 still takes and frees the pass's memory and is
// not skipped. Row strides may be padded or negative; columns step by the
// stride shifted right by two floats.
// A scheduler then runs, for each stage in order, every block of that stage
// exactly once, in any order and on any threads, and waits for all of them
// before the next stage. The bits do not depend on the blocks' order, on
// how many run at once, or on how many workers were planned.
//
// The rows stage's blocks are runs of rows; the elements near a row's ends
// are convolved 64 rows at a time, one row to a vector lane. The columns
// stage's blocks are strips of adjacent columns, walked down 16 rows at a
// time: each row of the strip is read once, kept in a ring of the last
// taps + 16 rows (the originals the rows below need once it is
// overwritten), and written once; the group's rows go out two at a time, a
// chunk of columns at a time for all of them, so the rows they read stay in
// the first-level cache. Every tap list, and the interior pairs' walk, is
// made from ForEachTap (blur/Kernel.h).
//
// Memory, one zeroed block per pass from AllocateZeroed, taken whole or not
// at all: the kernel and its suffix sums, 2 x (taps + 2) floats, for the
// columns the merged walk of two interior rows' taps (PairTaps: at most
// 4 x taps steps, and the two lists of 2 x taps taps it is merged from), and
// one scratch per worker (at most kMaxBlurWorkers, and no more than the
// pass has blocks) holding two tap lists of 2 x (taps + 1) weights and
// pointers each, and
//   rows:    a copy of one row and its interior's results, field width
//            floats each, and two edge strips of 64 x min(2 x taps + 2,
//            width) floats;
//   columns: a ring of (taps + 16) rows of the strip's width, at most
//            kMaxBlurRingFloats unless that leaves a strip narrower than 16
//            columns, and a list of 2 x taps + 16 row pointers.
// A pass whose block cannot be had is skipped.
//
// Streaming. A blur whose two passes both run, over rows a whole number of
// floats apart, is streamed when a ring of 16 + 2 x vertical taps + 1 rows
// of the field's width fits in kMaxBlurStreamFloats and, with several
// workers, all their rings fit in kMaxBlurSharedStreamFloats and each band
// of rows (the rows stage's blocks; one band for one worker) has at least
// 2 x vertical taps rows. Then each band walks down its
// rows once: it blurs them along 16 at a time into its ring and writes every
// output row as soon as the rows it needs are in, so the field is read and
// written once. Stage 0 keeps, for each band, its first and last vertical
// taps rows blurred along (the rows its neighbours reach), and stage 1
// streams the bands. This takes a third zeroed block, after the passes' own:
// the kept rows, 2 x vertical taps rows a band (none for one band), and per
// worker one ring, two tap lists and a list of the ring's rows. Without that
// block the two passes run as planned.

inline constexpr std::int32_t kMaxBlurWorkers = 64;
// Blocks of rows a stage is cut into per worker, so workers that start late
// still find work; the field's fill is cut alike.
inline constexpr std::int32_t kBlurBlocksPerWorker = 4;
inline constexpr std::int32_t kMaxBlurRingFloats = 1 << 18;
inline constexpr std::int32_t kMaxBlurStreamFloats = 1 << 19;
inline constexpr std::int32_t kMaxBlurSharedStreamFloats = 1 << 20;

struct BlurStage {
    bool columns = false;
    bool skipped = false;
    std::int32_t taps = 0;
    // Rows per block, or columns per strip; 0 blocks when the pass was
    // skipped or the field has no line.
    std::int32_t linesPerBlock = 0;
    std::int32_t blocks = 0;
    std::int32_t workers = 0;  // scratches: at most the job's workers and the blocks
    void* memory = nullptr;
    const float* w = nullptr;
    const float* s = nullptr;
    PairTaps pairTaps;  // columns: two interior rows' taps as one walk
    std::byte* scratch = nullptr;
    std::size_t scratchBytes = 0;  // per worker
};

// Writes the values of the field's row y, field width floats, into out;
// context is the caller's.
using BlurFillFn = void (*)(const void* context, std::int32_t y, float* out) noexcept;

struct BlurJob {
    BlurJob() = default;
    ~BlurJob();
    BlurJob(const BlurJob&) = delete;
    BlurJob& operator=(const BlurJob&) = delete;

    WorldView<float> field;
    BlurIsa isa = BlurIsa::Sse2;
    std::int32_t workers = 0;
    BlurStage stages[2];  // rows, then columns
    // Short vertical taps: rows and columns streamed band by band.
    bool streamed = false;
    void* streamMemory = nullptr;
    float* saved = nullptr;  // each band's rows that its neighbours read
    std::byte* streamScratch = nullptr;
    std::size_t streamScratchBytes = 0;  // per worker: ring and tap lists
    std::int32_t ringRows = 0;
    // Scratch in use, for schedulers that cannot tell their workers apart.
    std::atomic<bool> busy[kMaxBlurWorkers] = {};
    // Set only when BlurFillsEveryRow: the field is not yet filled, and the
    // rows pass takes each row's values from fill instead, into its own
    // copy of the row, so the unblurred field is never written out. A row
    // may be asked for more than once (a band's edge rows: once to be kept
    // for its neighbours, once in its own walk).
    BlurFillFn fill = nullptr;
    const void* fillContext = nullptr;
};

inline constexpr std::int32_t kBlurStages = 2;

// Whether a planned job reads every row of the field through its rows pass,
// so that a fill hook fills the whole field. Not when the rows pass was
// skipped or the field has no element.
bool BlurFillsEveryRow(const BlurJob& job) noexcept;

// Plans rows with horizontalRadius and columns with verticalRadius for up to
// workers concurrent blocks (clamped to 1..kMaxBlurWorkers). A job is planned
// once.
void PlanBlur(BlurJob& job, double horizontalRadius, double verticalRadius,
              const WorldView<float>& field, std::int32_t workers, BlurIsa isa) noexcept;

// Runs one block of a stage on worker's scratch (0 .. the stage's workers -
// 1); no two blocks running at once may share a worker.
void RunBlurBlock(const BlurJob& job, std::int32_t stage, std::int32_t block,
                  std::int32_t worker) noexcept;

// The same on whichever worker's scratch is free, waiting for one if all are
// taken: for a scheduler that does not number its threads.
void RunBlurBlockOnFreeWorker(BlurJob& job, std::int32_t stage, std::int32_t block) noexcept;

// Every stage's blocks in order on the calling thread: the one-thread blur.
void RunBlurJob(const BlurJob& job) noexcept;

}  // namespace mvs
