#include "blur/Blur.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "blur/ZeroedMemory.h"

namespace mvs {
namespace {

// Strips are whole cache lines wide where the field allows, and not so
// narrow that walking down them reads little of each row, or that building
// each row's tap lists costs more than a fraction of convolving it.
constexpr std::int32_t kStripQuantum = 16;
constexpr std::int32_t kNarrowestStrip = 256;
constexpr std::size_t kAlignment = 64;
// Floats a strip's working rows may take: a share of a typical 512 KB
// second-level cache.
constexpr std::int64_t kCachedFloats = 32 * 1024;

std::int32_t CeilDiv(std::int32_t a, std::int32_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

std::size_t Aligned(std::size_t bytes) {
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

// Rows a streamed blur blurs at a time into its ring.
constexpr std::int32_t kStreamGroup = 16;

// Rows of a column strip taken into its ring at a time.
constexpr std::int32_t kColumnGroup = 16;

// Rows whose edge elements are convolved side by side, one row to a lane.
constexpr std::int32_t kEdgeLanes = 64;

// Positions an edge strip holds: the edge elements and all they reach.
std::int32_t EdgeSpan(const BlurStage& stage, std::int32_t count) {
    const std::int64_t reach = 2 * static_cast<std::int64_t>(stage.taps) + 2;
    return static_cast<std::int32_t>(reach < count ? reach : count);
}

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

std::size_t TermCount(const BlurStage& stage) {
    return 2 * static_cast<std::size_t>(stage.taps) + 2;
}

std::size_t RowListCount(const BlurStage& stage) {
    return stage.columns ? 2 * static_cast<std::size_t>(stage.taps) + kColumnGroup : 0;
}

std::size_t ScratchBytes(const BlurStage& stage, const WorldView<float>& field) {
    return Aligned(LineFloats(stage, field) * sizeof(float)) +
           Aligned(ResultFloats(stage, field) * sizeof(float)) +
           2 * Aligned(EdgeFloats(stage, field) * sizeof(float)) +
           Aligned(TileFloats(stage) * sizeof(float)) +
           2 * (Aligned(TermCount(stage) * sizeof(float)) +
                Aligned(TermCount(stage) * sizeof(const float*))) +
           Aligned(RowListCount(stage) * sizeof(const float*));
}

Scratch ScratchOf(const BlurStage& stage, const WorldView<float>& field, std::int32_t worker) {
    std::byte* at = stage.scratch + stage.scratchBytes * static_cast<std::size_t>(worker);
    const auto take = [&at](std::size_t bytes) {
        std::byte* const start = at;
        at += Aligned(bytes);
        return start;
    };
    Scratch scratch{};
    scratch.line = reinterpret_cast<float*>(take(LineFloats(stage, field) * sizeof(float)));
    scratch.results = reinterpret_cast<float*>(take(ResultFloats(stage, field) * sizeof(float)));
    scratch.leftEdge = reinterpret_cast<float*>(take(EdgeFloats(stage, field) * sizeof(float)));
    scratch.rightEdge = reinterpret_cast<float*>(take(EdgeFloats(stage, field) * sizeof(float)));
    scratch.tile = reinterpret_cast<float*>(take(TileFloats(stage) * sizeof(float)));
    scratch.weights = reinterpret_cast<float*>(take(TermCount(stage) * sizeof(float)));
    scratch.sources =
        reinterpret_cast<const float**>(take(TermCount(stage) * sizeof(const float*)));
    scratch.pairWeights = reinterpret_cast<float*>(take(TermCount(stage) * sizeof(float)));
    scratch.pairSources =
        reinterpret_cast<const float**>(take(TermCount(stage) * sizeof(const float*)));
    scratch.rowList =
        reinterpret_cast<const float**>(take(RowListCount(stage) * sizeof(const float*)));
    return scratch;
}

TapLists ListsOf(const Scratch& scratch) {
    return {scratch.weights, scratch.sources, scratch.pairWeights, scratch.pairSources,
            scratch.rowList};
}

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

// Steps the merged walk of two interior rows' taps may take: no more than
// both lists, 2 x taps each, one after the other.
std::size_t PairTapSteps(std::int32_t taps) {
    return 4 * static_cast<std::size_t>(taps);
}

std::size_t PairTapsBytes(std::int32_t taps) {
    const std::size_t steps = PairTapSteps(taps);
    const std::size_t list = steps / 2;
    return 3 * Aligned(steps * sizeof(std::int32_t)) + 2 * Aligned(steps * sizeof(float)) +
           Aligned(steps * sizeof(PairTapKind)) +
           2 * (Aligned(list * sizeof(std::int32_t)) + Aligned(list * sizeof(float)));
}

// The taps of two neighbouring rows y and y + 1 that reach no edge, each
// ForEachTap's list for its position as offsets from y, merged into one walk
// that keeps each list's order: a step both lists take at once where their
// next rows are the same, and otherwise the second list's next row alone
// when it is the one the first list reaches next after its own (so that the
// two meet again), or else the first's. Rows a line apart have their lists
// one step apart, so nearly every row is read once for both. The walk lives
// in memory of PairTapsBytes.
PairTaps BuildPairTaps(const BlurStage& stage, std::byte* memory) {
    const std::int32_t taps = stage.taps;
    const std::size_t steps = PairTapSteps(taps);
    const std::size_t list = steps / 2;
    std::byte* at = memory;
    const auto take = [&at](std::size_t bytes) {
        std::byte* const start = at;
        at += Aligned(bytes);
        return start;
    };
    auto* const offsets = reinterpret_cast<std::int32_t*>(take(steps * sizeof(std::int32_t)));
    auto* const weights0 = reinterpret_cast<float*>(take(steps * sizeof(float)));
    auto* const weights1 = reinterpret_cast<float*>(take(steps * sizeof(float)));
    auto* const runEnds = reinterpret_cast<std::int32_t*>(take(steps * sizeof(std::int32_t)));
    auto* const runKinds = reinterpret_cast<PairTapKind*>(take(steps * sizeof(PairTapKind)));
    std::int32_t* const rows[2] = {
        reinterpret_cast<std::int32_t*>(take(list * sizeof(std::int32_t))),
        reinterpret_cast<std::int32_t*>(take(list * sizeof(std::int32_t)))};
    float* const weights[2] = {reinterpret_cast<float*>(take(list * sizeof(float))),
                               reinterpret_cast<float*>(take(list * sizeof(float)))};
    // Any line long enough that rows y and y + 1 reach no edge.
    const std::int32_t count = 2 * taps + 4;
    const std::int32_t y = taps + 1;
    std::int32_t lengths[2] = {0, 0};
    for (std::int32_t row = 0; row < 2; ++row) {
        ForEachTap(y + row, count, stage.w, stage.s, taps,
                   [&](float weight, std::int32_t position) {
                       weights[row][lengths[row]] = weight;
                       rows[row][lengths[row]] = position - y;
                       ++lengths[row];
                   });
    }
    PairTaps walk{offsets, weights0, weights1, runEnds, runKinds, 0};
    std::int32_t taken = 0;
    const auto step = [&](PairTapKind kind, std::int32_t offset, float first, float second) {
        offsets[taken] = offset;
        weights0[taken] = first;
        weights1[taken] = second;
        ++taken;
        if (walk.runs == 0 || runKinds[walk.runs - 1] != kind) {
            runKinds[walk.runs] = kind;
            ++walk.runs;
        }
        runEnds[walk.runs - 1] = taken;
    };
    std::int32_t a = 0;
    std::int32_t b = 0;
    while (a < lengths[0] || b < lengths[1]) {
        if (a < lengths[0] && b < lengths[1] && rows[0][a] == rows[1][b]) {
            step(PairTapKind::Both, rows[0][a], weights[0][a], weights[1][b]);
            ++a;
            ++b;
        } else if (a == lengths[0] ||
                   (b < lengths[1] && b + 1 < lengths[1] && rows[0][a] == rows[1][b + 1])) {
            step(PairTapKind::Second, rows[1][b], 0.0f, weights[1][b]);
            ++b;
        } else {
            step(PairTapKind::First, rows[0][a], weights[0][a], 0.0f);
            ++a;
        }
    }
    return walk;
}

// Floats of each row a run of interior pairs convolves at a time: all the
// rows the run reads then stay in a core's first-level cache while every
// pair of the run takes its turn, so each source row comes from further out
// once a run, not once a pair.
constexpr std::int32_t kRunCachedFloats = 6 * 1024;
constexpr std::int32_t kRunChunkQuantum = 32;

// Output rows first .. end - 1 (an even count) of width elements, each pair
// (y, y + 1) reaching no edge row, convolved from the source rows first -
// taps .. end - 1 + taps, listed once in rowList, a chunk of elements at a
// time: rowOf(p) is where source row p lies, outRow(y) output row y.
template <typename RowOf, typename OutRow>
void InteriorRun(const BlurJob& job, const BlurStage& stage, std::int32_t first, std::int32_t end,
                 std::int32_t width, const float** rowList, const RowOf& rowOf,
                 const OutRow& outRow) {
    const std::int32_t taps = stage.taps;
    const std::int32_t listed = end - first + 2 * taps;
    for (std::int32_t m = 0; m < listed; ++m) {
        rowList[m] = rowOf(first - taps + m);
    }
    std::int32_t chunk = kRunCachedFloats / listed / kRunChunkQuantum * kRunChunkQuantum;
    chunk = chunk < kRunChunkQuantum ? kRunChunkQuantum : chunk;
    for (std::int32_t x = 0; x < width; x += chunk) {
        const std::int32_t xEnd = width - x < chunk ? width : x + chunk;
        for (std::int32_t y = first; y < end; y += 2) {
            InteriorPairSum(job.isa, outRow(y), outRow(y + 1), x, xEnd,
                            rowList + (y - first) + taps, stage.w[0], stage.pairTaps);
        }
    }
}

// The end of the run of interior pairs from row y on: pairs (y, y + 1), (y +
// 2, y + 3), ... below limit whose taps reach no edge row of a line of
// count; y itself when there is none.
std::int32_t InteriorRunEnd(std::int32_t y, std::int32_t limit, std::int32_t count,
                            std::int32_t taps) {
    std::int32_t end = y;
    while (end + 1 < limit && end > taps && end + 1 < count - 1 - taps) {
        end += 2;
    }
    return end;
}

// Output rows y .. limit - 1 of width elements, of a line of count rows:
// runs of interior pairs a chunk at a time, the rows near an edge by their
// own tap lists, two at a time where both are there. sourceOf(p) is where
// source row p lies, centreOf(y) where row y's own value lies, outRow(y)
// where output row y goes.
template <typename SourceOf, typename CentreOf, typename OutRow>
void ConvolveRows(const BlurJob& job, const BlurStage& stage, const TapLists& lists, std::int32_t y,
                  std::int32_t limit, std::int32_t count, std::int32_t width,
                  const SourceOf& sourceOf, const CentreOf& centreOf, const OutRow& outRow) {
    while (y < limit) {
        const std::int32_t end = InteriorRunEnd(y, limit, count, stage.taps);
        if (end > y) {
            InteriorRun(job, stage, y, end, width, lists.rowList, sourceOf, outRow);
            y = end;
            continue;
        }
        const std::int32_t terms = TapList(y, count, stage, lists.weights, lists.sources, sourceOf);
        if (y + 1 == limit) {
            WeightedSum(job.isa, outRow(y), width, centreOf(y), stage.w[0], lists.sources,
                        lists.weights, terms);
            ++y;
            continue;
        }
        const std::int32_t pairTerms =
            TapList(y + 1, count, stage, lists.pairWeights, lists.pairSources, sourceOf);
        WeightedPairSum(job.isa, outRow(y), outRow(y + 1), width, centreOf(y), centreOf(y + 1),
                        stage.w[0], lists.sources, lists.weights, terms, lists.pairSources,
                        lists.pairWeights, pairTerms);
        y += 2;
    }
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
        std::int32_t strip = CeilDiv(CeilDiv(field.width, wanted), kStripQuantum) * kStripQuantum;
        strip = strip < kNarrowestStrip ? kNarrowestStrip : strip;
        // The rows one output row reads, ring and field, stay within a
        // core's second-level cache where the narrowest strip allows; the
        // ring is bounded in any case.
        const std::int64_t rowsRead = 2 * static_cast<std::int64_t>(stage.taps) + 2;
        if (strip * rowsRead > kCachedFloats) {
            strip = static_cast<std::int32_t>(kCachedFloats / rowsRead) / kNarrowestStrip *
                    kNarrowestStrip;
            strip = strip < kNarrowestStrip ? kNarrowestStrip : strip;
        }
        const std::int32_t ringRows = stage.taps + kColumnGroup;
        if (static_cast<std::int64_t>(strip) * ringRows > kMaxBlurRingFloats) {
            strip = kMaxBlurRingFloats / ringRows / kStripQuantum * kStripQuantum;
            strip = strip < kStripQuantum ? kStripQuantum : strip;
        }
        stage.linesPerBlock = strip < field.width ? strip : field.width;
        stage.blocks = empty ? 0 : CeilDiv(field.width, stage.linesPerBlock);
    } else {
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
    stage.memory = AllocateZeroed(kAlignment + kernelBytes + pairBytes +
                                  stage.scratchBytes * static_cast<std::size_t>(stage.workers));
    if (stage.memory == nullptr) {
        stage.skipped = true;
        stage.blocks = 0;
        return;
    }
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

// The edge elements of up to kEdgeLanes rows, one row to a lane: strip
// holds positions base .. base + span - 1 of each row, position-major. Every
// lane stands at the same position, so one tap list serves them all.
template <typename Dest>
void ConvolveEdge(const BlurJob& job, const BlurStage& stage, const Scratch& scratch,
                  const float* strip, std::int32_t base, std::int32_t lanes, std::int32_t begin,
                  std::int32_t end, std::int32_t firstRow, const Dest& dest) noexcept {
    const std::int32_t count = job.field.width;
    const auto sourceOf = [&](std::int32_t position) {
        return strip + static_cast<std::ptrdiff_t>(position - base) * lanes;
    };
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t terms =
            TapList(i, count, stage, scratch.weights, scratch.sources, sourceOf);
        WeightedSum(job.isa, scratch.tile, lanes, sourceOf(i), stage.w[0], scratch.sources,
                    scratch.weights, terms);
        for (std::int32_t k = 0; k < lanes; ++k) {
            dest(firstRow + k)[i] = scratch.tile[k];
        }
    }
}

// values[begin .. end - 1] into row[begin .. end - 1]. The whole cache lines
// in between are written past the caches: a row blurred from measured values
// was never read, so ordinary stores would first fetch every line of it
// from memory only to overwrite it. The lines at either end are written
// ordinarily, since the edge elements still go into them.
void WriteRun(float* row, const float* values, std::int32_t begin, std::int32_t end) noexcept {
    constexpr std::uintptr_t kLine = 64;
    const auto address = [row](std::int32_t x) {
        return reinterpret_cast<std::uintptr_t>(row + x);
    };
    std::int32_t first = end;
    std::int32_t last = end;
    if (end > begin && address(0) % sizeof(float) == 0) {
        first = begin + static_cast<std::int32_t>(((kLine - address(begin) % kLine) % kLine) /
                                                  sizeof(float));
        last = end - static_cast<std::int32_t>((address(end) % kLine) / sizeof(float));
    }
    if (first >= last) {
        std::memcpy(row + begin, values + begin,
                    static_cast<std::size_t>(end - begin) * sizeof(float));
        return;
    }
    std::memcpy(row + begin, values + begin,
                static_cast<std::size_t>(first - begin) * sizeof(float));
    for (std::int32_t x = first; x < last; x += 4) {
        _mm_stream_ps(row + x, _mm_loadu_ps(values + x));
    }
    std::memcpy(row + last, values + last, static_cast<std::size_t>(end - last) * sizeof(float));
}

// Lane k of a strip: positions base .. base + span - 1 of one row.
void GatherEdge(const float* row, float* strip, std::int32_t base, std::int32_t span,
                std::int32_t lanes, std::int32_t k) noexcept {
    for (std::int32_t p = 0; p < span; ++p) {
        strip[static_cast<std::ptrdiff_t>(p) * lanes + k] = row[base + p];
    }
}

// Rows: the interior of a row, where no tap reaches an edge element, is one
// WeightedSum with the taps as sources shifted along the row. The elements
// near the ends have tap lists of their own position; they are convolved
// across rows instead, from strips gathered from each row before its
// interior is written. Rows group .. group + lanes - 1 (lanes at most
// kEdgeLanes) are read from the field, or measured by the job's fill, and
// their results written to dest(y).
template <typename Dest>
void BlurRowGroup(const BlurJob& job, const BlurStage& stage, const Scratch& scratch,
                  std::int32_t group, std::int32_t lanes, const Dest& dest) noexcept {
    const WorldView<float>& field = job.field;
    const std::int32_t count = field.width;
    const std::int32_t taps = stage.taps;
    float* const line = scratch.line;
    // Element i takes an edge path when i <= taps or i + taps >= count - 1.
    const std::int32_t interiorBegin = taps + 1 < count ? taps + 1 : count;
    const std::int32_t interiorEnd =
        count - taps - 1 > interiorBegin ? count - taps - 1 : interiorBegin;
    const bool interior = interiorEnd > interiorBegin;
    const std::int32_t span = EdgeSpan(stage, count);
    const std::int32_t rightBase = count - span;
    const auto gather = [&](const float* row, std::int32_t k) {
        GatherEdge(row, scratch.leftEdge, 0, span, lanes, k);
        GatherEdge(row, scratch.rightEdge, rightBase, span, lanes, k);
    };
    // Read from the field, every row's edges are taken before any row is
    // written; a measured row's, as it is measured.
    const bool measured = job.fill != nullptr;
    if (!measured) {
        for (std::int32_t k = 0; k < lanes; ++k) {
            gather(field.Row(group + k), k);
        }
    }
    for (std::int32_t k = 0; k < lanes; ++k) {
        const std::int32_t y = group + k;
        float* const out = dest(y);
        float* const fieldRow = field.Row(y);
        const float* row = fieldRow;
        if (measured) {
            job.fill(job.fillContext, y, line);
            row = line;
            gather(row, k);
        } else if (out == row && interior) {
            // Only a row blurred in place needs its originals kept aside.
            std::memcpy(line, row, static_cast<std::size_t>(count) * sizeof(float));
            row = line;
        }
        if (interior) {
            // Every interior element's taps are the first one's shifted along
            // the row: one list, with the sources where the run begins.
            const std::int32_t terms =
                TapList(interiorBegin, count, stage, scratch.weights, scratch.sources,
                        [row](std::int32_t position) { return row + position; });
            // A measured row going back into the field: see WriteRun.
            const bool past = measured && out == fieldRow;
            float* const results = past ? scratch.results : out;
            WeightedSum(job.isa, results + interiorBegin, interiorEnd - interiorBegin,
                        row + interiorBegin, stage.w[0], scratch.sources, scratch.weights, terms);
            if (past) {
                WriteRun(out, results, interiorBegin, interiorEnd);
            }
        }
    }
    if (measured) {
        // The rows' lines written past the caches are in memory before any
        // other thread is told the block is done.
        _mm_sfence();
    }
    // The left edge reaches at most position 2 taps, the right one no
    // further left than count - 2 taps - 2: each strip holds all its side
    // reads.
    ConvolveEdge(job, stage, scratch, scratch.leftEdge, 0, lanes, 0, interiorBegin, group, dest);
    ConvolveEdge(job, stage, scratch, scratch.rightEdge, rightBase, lanes, interiorEnd, count,
                 group, dest);
}

// Rows first .. end - 1 of the field blurred along, in groups of at most
// kEdgeLanes, to dest(y).
template <typename Dest>
void BlurRowRun(const BlurJob& job, const Scratch& scratch, std::int32_t first, std::int32_t end,
                const Dest& dest) noexcept {
    for (std::int32_t group = first; group < end; group += kEdgeLanes) {
        const std::int32_t lanes = end - group < kEdgeLanes ? end - group : kEdgeLanes;
        BlurRowGroup(job, job.stages[0], scratch, group, lanes, dest);
    }
}

void BlurRowBlock(const BlurJob& job, const BlurStage& stage, std::int32_t block,
                  const Scratch& scratch) noexcept {
    const std::int32_t first = block * stage.linesPerBlock;
    const std::int32_t height = job.field.height;
    const std::int32_t end =
        height - first < stage.linesPerBlock ? height : first + stage.linesPerBlock;
    BlurRowRun(job, scratch, first, end, [&job](std::int32_t y) { return job.field.Row(y); });
}

// Columns: a strip walked down. For output row y the tap list is exactly
// ConvolveClamped's for position y, the same for every column of the strip:
// rows above come from the ring (they are already overwritten), rows below
// from the field (not yet), and the edge rows through the suffix sums.
void BlurColumnBlock(const BlurJob& job, const BlurStage& stage, std::int32_t block,
                     const Scratch& scratch) noexcept {
    const WorldView<float>& field = job.field;
    const std::int32_t x0 = block * stage.linesPerBlock;
    const std::int32_t width =
        field.width - x0 < stage.linesPerBlock ? field.width - x0 : stage.linesPerBlock;
    const std::int32_t taps = stage.taps;
    const std::int32_t ringRows = taps + kColumnGroup;
    const std::int32_t last = field.height - 1;
    // Columns step a whole number of floats: the stride shifted right by
    // two, which keeps its sign.
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(field.rowBytes >> 2);
    float* const top = reinterpret_cast<float*>(field.data) + x0;
    const auto fieldRow = [&](std::int32_t y) { return top + y * step; };
    Ring ring{scratch.line, ringRows, stage.linesPerBlock};
    const auto ringRow = [&ring](std::int32_t y) { return ring.Row(y); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    // A group of rows at a time, all copied into the ring before any is
    // written, so that the group's interior pairs run a chunk of columns at
    // a time; rows two at a time, the second's taps the first's one row on,
    // so each source row is fetched for both. The ring holds the rows from
    // taps above the group down to its last.
    for (std::int32_t group = 0; group <= last; group += kColumnGroup) {
        const std::int32_t groupEnd =
            last + 1 - group < kColumnGroup ? last + 1 : group + kColumnGroup;
        const std::int32_t newest = groupEnd - 1;
        ring.Anchor(group);
        for (std::int32_t r = group; r <= newest; ++r) {
            std::memcpy(ringRow(r), fieldRow(r), rowBytes);
        }
        const auto sourceOf = [&](std::int32_t position) -> const float* {
            return position <= newest ? ringRow(position) : fieldRow(position);
        };
        ConvolveRows(job, stage, ListsOf(scratch), group, groupEnd, field.height, width, sourceOf,
                     ringRow, fieldRow);
    }
}

// A streamed blur's memory for one worker: its ring and the two tap lists
// of the columns.
struct StreamScratch {
    float* ring;
    TapLists lists;  // a run of interior pairs lists at most every row of the ring
};

std::size_t StreamScratchBytes(std::int64_t ringRows, std::int64_t width, std::size_t terms) {
    return Aligned(static_cast<std::size_t>(ringRows * width) * sizeof(float)) +
           2 * (Aligned(terms * sizeof(float)) + Aligned(terms * sizeof(const float*))) +
           Aligned(static_cast<std::size_t>(ringRows) * sizeof(const float*));
}

StreamScratch StreamScratchOf(const BlurJob& job, std::int32_t worker) {
    std::byte* at = job.streamScratch + job.streamScratchBytes * static_cast<std::size_t>(worker);
    const std::size_t terms = TermCount(job.stages[1]);
    const auto take = [&at](std::size_t bytes) {
        std::byte* const start = at;
        at += Aligned(bytes);
        return start;
    };
    StreamScratch scratch{};
    scratch.ring =
        reinterpret_cast<float*>(take(static_cast<std::size_t>(job.ringRows) *
                                      static_cast<std::size_t>(job.field.width) * sizeof(float)));
    scratch.lists.weights = reinterpret_cast<float*>(take(terms * sizeof(float)));
    scratch.lists.sources = reinterpret_cast<const float**>(take(terms * sizeof(const float*)));
    scratch.lists.pairWeights = reinterpret_cast<float*>(take(terms * sizeof(float)));
    scratch.lists.pairSources = reinterpret_cast<const float**>(take(terms * sizeof(const float*)));
    scratch.lists.rowList = reinterpret_cast<const float**>(
        take(static_cast<std::size_t>(job.ringRows) * sizeof(const float*)));
    return scratch;
}

// Band b's rows, and the runs of them its neighbours read: the first taps
// rows (for the band above) and the last taps rows (for the band below),
// which overlap in a band of fewer than 2 x taps rows.
struct Band {
    std::int32_t begin, end;
    std::int32_t topEnd, bottomBegin;
};

Band BandOf(const BlurJob& job, std::int32_t b) {
    const std::int32_t rows = job.stages[0].linesPerBlock;
    const std::int32_t taps = job.stages[1].taps;
    Band band{};
    band.begin = b * rows;
    band.end = job.field.height - band.begin < rows ? job.field.height : band.begin + rows;
    band.topEnd = band.end - band.begin < taps ? band.end : band.begin + taps;
    band.bottomBegin = band.end - band.begin < taps ? band.begin : band.end - taps;
    return band;
}

// Where the rows-blurred row y of band b is kept for its neighbours: 2 x
// taps rows a band, the top run first.
float* SavedRow(const BlurJob& job, std::int32_t b, std::int32_t y, bool bottom) {
    const Band band = BandOf(job, b);
    const std::int32_t taps = job.stages[1].taps;
    const std::int32_t slot = bottom ? taps + (y - band.bottomBegin) : y - band.begin;
    return job.saved + (static_cast<std::ptrdiff_t>(b) * 2 * taps + slot) * job.field.width;
}

// First stage of a banded stream: a band's runs its neighbours read, blurred
// along the rows while the field still holds them.
void SaveBandEdges(const BlurJob& job, std::int32_t b, const Scratch& scratch) noexcept {
    const Band band = BandOf(job, b);
    const std::int32_t bands = job.stages[0].blocks;
    if (b > 0) {
        BlurRowRun(job, scratch, band.begin, band.topEnd,
                   [&job, b](std::int32_t y) { return SavedRow(job, b, y, false); });
    }
    if (b + 1 < bands) {
        BlurRowRun(job, scratch, band.bottomBegin, band.end,
                   [&job, b](std::int32_t y) { return SavedRow(job, b, y, true); });
    }
}

// Rows and columns in one walk down a band: its own rows are blurred along
// a group at a time into the ring, its neighbours' rows within reach come
// from what they saved, and every output row whose vertical taps are all in
// the ring is convolved from it straight into the field, two at a time. The
// band writes only its own rows and reads only its own rows of the field,
// each before it is written.
void StreamBand(const BlurJob& job, std::int32_t b, const Scratch& rowScratch,
                const StreamScratch& scratch) noexcept {
    const WorldView<float>& field = job.field;
    const BlurStage& columns = job.stages[1];
    const std::int32_t taps = columns.taps;
    const std::int32_t height = field.height;
    const std::int32_t last = height - 1;
    const std::int32_t bandRows = job.stages[0].linesPerBlock;
    const Band band = BandOf(job, b);
    Ring ring{scratch.ring, job.ringRows, field.width};
    const auto ringRow = [&ring](std::int32_t y) { return ring.Row(y); };
    const std::size_t rowBytes = static_cast<std::size_t>(field.width) * sizeof(float);
    std::int32_t next = band.begin;
    // Every output row of the band whose vertical taps are in: rows up to
    // newest have entered the ring.
    const auto emit = [&](std::int32_t newest) {
        std::int32_t ready = newest == last ? last : newest - taps;
        ready = ready < band.end - 1 ? ready : band.end - 1;
        if (next <= ready) {
            ring.Anchor(next);
            ConvolveRows(job, columns, scratch.lists, next, ready + 1, height, field.width, ringRow,
                         ringRow, [&field](std::int32_t y) { return field.Row(y); });
            next = ready + 1;
        }
    };
    const std::int32_t above = band.begin - taps > 0 ? band.begin - taps : 0;
    const std::int32_t below = band.end + taps < height ? band.end + taps : height;
    for (std::int32_t y = above; y < band.begin; ++y) {
        ring.Anchor(y);
        std::memcpy(ringRow(y), SavedRow(job, y / bandRows, y, true), rowBytes);
    }
    for (std::int32_t group = band.begin; group < band.end; group += kStreamGroup) {
        const std::int32_t end = band.end - group < kStreamGroup ? band.end : group + kStreamGroup;
        ring.Anchor(group);
        BlurRowGroup(job, job.stages[0], rowScratch, group, end - group, ringRow);
        emit(end - 1);
    }
    // The rows below come in as many at a time as the ring holds beside
    // the rows the outstanding outputs read, so that those outputs still go
    // out in pairs.
    for (std::int32_t y = band.end; y < below; ++y) {
        if (y - (next - taps) >= job.ringRows) {
            emit(y - 1);
        }
        ring.Anchor(y);
        std::memcpy(ringRow(y), SavedRow(job, y / bandRows, y, false), rowBytes);
    }
    if (below > band.end) {
        emit(below - 1);
    }
}

// Both passes run, over rows a whole number of floats apart, with vertical
// taps short enough for the ring and, with several bands, bands of at least
// 2 x taps rows so that the rows they share stay a small part of the field.
void PlanStream(BlurJob& job) noexcept {
    const BlurStage& rows = job.stages[0];
    const BlurStage& columns = job.stages[1];
    if (rows.blocks == 0 || columns.blocks == 0 || job.field.rowBytes % 4 != 0) {
        return;
    }
    const std::int64_t width = job.field.width;
    const std::int64_t ringRows = kStreamGroup + 2 * static_cast<std::int64_t>(columns.taps) + 1;
    if (ringRows * width > kMaxBlurStreamFloats ||
        (rows.blocks > 1 && rows.linesPerBlock < 2 * columns.taps)) {
        return;
    }
    // Many workers' rings together spill from the cache they share, and the
    // two passes, each a plain sweep, then go faster (4K field: 2.2 against
    // 2.7 ms at radius 2.5 on 15 workers, 3.2 against 6.4 ms at radius 10;
    // streaming wins up to 11 and 6 workers).
    if (rows.workers > 1 && ringRows * width * rows.workers > kMaxBlurSharedStreamFloats) {
        return;
    }
    if (job.workers == 1) {
        // One worker: one band, nothing to share.
        job.stages[0].linesPerBlock = job.field.height;
        job.stages[0].blocks = 1;
    }
    const std::int32_t workers = rows.workers;
    const std::size_t terms = TermCount(columns);
    const std::size_t scratchBytes = StreamScratchBytes(ringRows, width, terms);
    const std::size_t savedBytes = rows.blocks > 1
                                       ? Aligned(static_cast<std::size_t>(rows.blocks) * 2 *
                                                 static_cast<std::size_t>(columns.taps) *
                                                 static_cast<std::size_t>(width) * sizeof(float))
                                       : 0;
    job.streamMemory =
        AllocateZeroed(kAlignment + savedBytes + scratchBytes * static_cast<std::size_t>(workers));
    if (job.streamMemory == nullptr) {
        return;  // the two passes need no more than they already have
    }
    auto* const base =
        reinterpret_cast<std::byte*>(Aligned(reinterpret_cast<std::uintptr_t>(job.streamMemory)));
    job.saved = reinterpret_cast<float*>(base);
    job.streamScratch = base + savedBytes;
    job.streamScratchBytes = scratchBytes;
    job.ringRows = static_cast<std::int32_t>(ringRows);
    job.streamed = true;
    // Stage 0 saves the shared rows (nothing to share with one band), stage
    // 1 streams the bands; both on the rows' workers.
    const std::int32_t bands = rows.blocks;
    job.stages[0].blocks = bands > 1 ? bands : 0;
    job.stages[1].blocks = bands;
    job.stages[1].workers = workers;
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
    PlanStage(job, 0, horizontalRadius);
    PlanStage(job, 1, verticalRadius);
    PlanStream(job);
}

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
    if (job.streamed) {
        const Scratch rowScratch = ScratchOf(job.stages[0], job.field, worker);
        if (stageIndex == 0) {
            SaveBandEdges(job, block, rowScratch);
        } else {
            StreamBand(job, block, rowScratch, StreamScratchOf(job, worker));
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
            bool expected = false;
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

void RunBlurJob(const BlurJob& job) noexcept {
    for (std::int32_t stage = 0; stage < kBlurStages; ++stage) {
        for (std::int32_t block = 0; block < job.stages[stage].blocks; ++block) {
            RunBlurBlock(job, stage, block, 0);
        }
    }
}

namespace {

bool BlurOnePass(std::int32_t index, double radius, const WorldView<float>& field) noexcept {
    BlurJob job;
    job.field = field;
    job.isa = BlurIsaOfThisCpu();
    job.workers = 1;
    PlanStage(job, index, radius);
    RunBlurJob(job);
    return job.stages[index].skipped;
}

}  // namespace

bool BlurField(double horizontalRadius, double verticalRadius,
               const WorldView<float>& field) noexcept {
    BlurJob job;
    PlanBlur(job, horizontalRadius, verticalRadius, field, 1, BlurIsaOfThisCpu());
    RunBlurJob(job);
    return job.stages[0].skipped || job.stages[1].skipped;
}

bool BlurRows(double radius, const WorldView<float>& field) noexcept {
    return BlurOnePass(0, radius, field);
}

bool BlurColumns(double radius, const WorldView<float>& field) noexcept {
    return BlurOnePass(1, radius, field);
}

}  // namespace mvs
