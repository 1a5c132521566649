#pragma once
// What the blur's planning, row pass, column pass and stream share inside
// mvs_blur: the layout of a worker's scratch, the tap lists, the ring of
// rows a walk down a strip keeps, and the passes' entry points for one
// block. Not seen outside the library.

#include <cstddef>
#include <cstdint>

#include "blur/Blur.h"
#include "blur/Kernel.h"

namespace mvs::passes {

inline constexpr std::size_t kAlignment = 64;
// Rows a streamed blur blurs at a time into its ring.
inline constexpr std::int32_t kStreamGroup = 16;
// Rows of a column strip taken into its ring at a time.
inline constexpr std::int32_t kColumnGroup = 16;
// Rows whose edge elements are convolved side by side, one row to a lane.
inline constexpr std::int32_t kEdgeLanes = 64;

inline std::int32_t CeilDiv(std::int32_t a, std::int32_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

inline std::size_t Aligned(std::size_t bytes) {
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

// Positions an edge strip of the rows pass holds: the edge elements and all
// they reach.
inline std::int32_t EdgeSpan(const BlurStage& stage, std::int32_t count) {
    const std::int64_t reach = 2 * static_cast<std::int64_t>(stage.taps) + 2;
    return static_cast<std::int32_t>(reach < count ? reach : count);
}

// Hands out consecutive aligned pieces of a block.
struct Carver {
    std::byte* at;

    std::byte* Take(std::size_t bytes) {
        std::byte* const start = at;
        at += Aligned(bytes);
        return start;
    }
};

// The tap lists a walk down a strip or band builds its outputs' taps in.
struct TapLists {
    float* weights;
    const float** sources;
    float* pairWeights;  // the second row of a pair
    const float** pairSources;
    const float** rowList;  // a run of interior pairs' rows
};

// A worker's scratch. Rows: a copy of the row, its interior's results, the
// two edge strips and a tile of edge results. Columns: the ring. Both: the
// tap list's weights and sources.
struct Scratch {
    float* line;
    float* results;
    float* leftEdge;
    float* rightEdge;
    float* tile;
    float* weights;
    const float** sources;
    // A second list, for columns, which convolve two rows at a time.
    float* pairWeights;
    const float** pairSources;
    // Columns: the rows a run of interior pairs reads, in order.
    const float** rowList;
};

// Terms of one output's tap list: 2 x taps + 2 at most.
std::size_t TermCount(const BlurStage& stage);
// One worker's scratch for a stage, and where worker's lies.
std::size_t ScratchBytes(const BlurStage& stage, const WorldView<float>& field);
Scratch ScratchOf(const BlurStage& stage, const WorldView<float>& field, std::int32_t worker);
TapLists ListsOf(const Scratch& scratch);

// ForEachTap's taps for position i of a line of count as a tap list:
// sourceOf(p) gives where the values of position p lie. Returns the number
// of taps.
template <typename SourceOf>
std::int32_t TapList(std::int32_t i, std::int32_t count, const BlurStage& stage, float* weights,
                     const float** sources, const SourceOf& sourceOf) {
    std::int32_t terms = 0;
    ForEachTap(i, count, stage.w, stage.s, stage.taps, [&](float weight, std::int32_t position) {
        weights[terms] = weight;
        sources[terms] = sourceOf(position);
        ++terms;
    });
    return terms;
}

// Rows of a ring: row y in slot y mod rows. Slots are found from an anchor
// row set once per step, so the tap lists cost no division per tap; every
// row asked for lies less than rows away from the anchor.
struct Ring {
    float* base;
    std::int32_t rows;
    std::ptrdiff_t stride;  // floats
    std::int32_t anchor = 0;
    std::int32_t anchorSlot = 0;

    void Anchor(std::int32_t y) {
        anchor = y;
        anchorSlot = y % rows;
    }

    float* Row(std::int32_t y) const {
        std::int32_t slot = anchorSlot + (y - anchor);
        while (slot < 0) {
            slot += rows;
        }
        while (slot >= rows) {
            slot -= rows;
        }
        return base + static_cast<std::ptrdiff_t>(slot) * stride;
    }
};

// ---------------------------------------------------------------------------
// Rows (RowPass.cpp)

// Where rows blurred along go: row(context, y) is where row y's results are
// written.
struct RowDestination {
    float* (*row)(const void* context, std::int32_t y) noexcept;
    const void* context;
};

// Rows first .. end - 1 of the field blurred along with the rows stage, read
// from the field or measured by the job's fill, in groups of at most
// kEdgeLanes, to dest.
void BlurRowRun(const BlurJob& job, const Scratch& scratch, std::int32_t first, std::int32_t end,
                const RowDestination& dest) noexcept;
void BlurRowBlock(const BlurJob& job, const BlurStage& stage, std::int32_t block,
                  const Scratch& scratch) noexcept;

// ---------------------------------------------------------------------------
// Columns (ColumnPass.cpp)

// Memory for the column stage's walk of two interior rows' taps, and the
// walk built in it from the stage's kernel.
std::size_t PairTapsBytes(std::int32_t taps);
PairTaps BuildPairTaps(const BlurStage& stage, std::byte* memory);

// The rows a walk down a strip of the field reads and writes: rows up to
// newest come from the ring (their field rows are already overwritten),
// rows below from the field (top + y x step, floats), where the outputs go.
struct StripRows {
    Ring ring;
    float* top;
    std::ptrdiff_t step;
    std::int32_t newest;

    const float* Source(std::int32_t y) const { return y <= newest ? ring.Row(y) : Out(y); }
    float* Out(std::int32_t y) const { return top + y * step; }
};

// Output rows y .. limit - 1 of width elements of a strip, of a line of
// count rows, convolved with stage: runs of interior pairs a chunk at a
// time, the rows near an edge by their own tap lists, two at a time where
// both are there. Every output's centre is in the ring.
void ConvolveRows(const BlurJob& job, const BlurStage& stage, const TapLists& lists,
                  const StripRows& rows, std::int32_t y, std::int32_t limit, std::int32_t count,
                  std::int32_t width) noexcept;
void BlurColumnBlock(const BlurJob& job, const BlurStage& stage, std::int32_t block,
                     const Scratch& scratch) noexcept;

// ---------------------------------------------------------------------------
// Streaming (Stream.cpp)

// Takes the stream's memory and turns a planned job into a streamed one
// where it pays; leaves the job as planned otherwise.
void PlanStream(BlurJob& job) noexcept;
// Stage 0 of a stream for band b, and stage 1.
void SaveBandEdges(const BlurJob& job, std::int32_t b, const Scratch& scratch) noexcept;
void StreamBand(const BlurJob& job, std::int32_t b, const Scratch& rowScratch,
                std::int32_t worker) noexcept;

}  // namespace mvs::passes
