#include "blur/Passes.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "blur/Sums.h"

namespace mvs::passes {
namespace {

// Steps the merged walk of two interior rows' taps may take: no more than
// both lists, 2 x taps each, one after the other.
std::size_t PairTapSteps(std::int32_t taps) {
    return 4 * static_cast<std::size_t>(taps);
}

// Whether the walk is kUsualPairShape's, which the vector loop takes
// without looking at the runs' kinds and strides.
bool HasUsualShape(const PairTaps& walk) {
    if (walk.runs != static_cast<std::int32_t>(kUsualPairShape.size())) {
        return false;
    }
    for (std::int32_t r = 0; r < walk.runs; ++r) {
        const std::int32_t length = walk.runEnds[r] - (r == 0 ? 0 : walk.runEnds[r - 1]);
        const PairTapKind kind = kUsualPairShape[static_cast<std::size_t>(r)];
        if (walk.runKinds[r] != kind || length < 1) {
            return false;
        }
        if (kind != PairTapKind::Both && length != 1) {
            return false;
        }
        if (kind != PairTapKind::Both || length == 1) {
            continue;
        }
        const bool up = r == 1;
        if (walk.runStride[r] != (up ? -1 : 1)) {
            return false;
        }
        const std::int32_t begin = walk.runEnds[r] - length;
        const float* const from = up ? walk.weights1 : walk.weights0;
        const float* const to = up ? walk.weights0 : walk.weights1;
        for (std::int32_t k = begin; k + 1 < walk.runEnds[r]; ++k) {
            if (std::bit_cast<std::uint32_t>(from[k]) != std::bit_cast<std::uint32_t>(to[k + 1])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::size_t PairTapsBytes(std::int32_t taps) {
    const std::size_t steps = PairTapSteps(taps);
    const std::size_t list = steps / 2;
    return 4 * Aligned(steps * sizeof(std::int32_t)) + 2 * Aligned(steps * sizeof(float)) +
           Aligned(steps * sizeof(PairTapKind)) +
           2 * (Aligned(list * sizeof(std::int32_t)) + Aligned(list * sizeof(float)));
}

// The taps of two neighbouring rows y and y + 1 that reach no edge, each
// ForEachTap's list for its position as offsets from y, merged into one walk
// that keeps each list's order: a step both lists take at once where their
// next rows are the same, and otherwise the second list's next row alone
// when it is the one the first list reaches next after its own (so that the
// two meet again), or else the first's. Rows a line apart have their lists
// one step apart, so nearly every row is read once for both. A run of steps
// is one kind of step over rows one apart, so the vector loop steps its row
// instead of reading it from a list. The walk lives in memory of
// PairTapsBytes.
PairTaps BuildPairTaps(const BlurStage& stage, std::byte* memory) {
    const std::int32_t taps = stage.taps;
    const std::size_t steps = PairTapSteps(taps);
    const std::size_t list = steps / 2;
    Carver carve{memory};
    auto* const runFirst =
        reinterpret_cast<std::int32_t*>(carve.Take(steps * sizeof(std::int32_t)));
    auto* const runStride =
        reinterpret_cast<std::int32_t*>(carve.Take(steps * sizeof(std::int32_t)));
    auto* const weights0 = reinterpret_cast<float*>(carve.Take(steps * sizeof(float)));
    auto* const weights1 = reinterpret_cast<float*>(carve.Take(steps * sizeof(float)));
    auto* const runEnds = reinterpret_cast<std::int32_t*>(carve.Take(steps * sizeof(std::int32_t)));
    auto* const runKinds = reinterpret_cast<PairTapKind*>(carve.Take(steps * sizeof(PairTapKind)));
    std::int32_t* const rows[2] = {
        reinterpret_cast<std::int32_t*>(carve.Take(list * sizeof(std::int32_t))),
        reinterpret_cast<std::int32_t*>(carve.Take(list * sizeof(std::int32_t)))};
    float* const weights[2] = {reinterpret_cast<float*>(carve.Take(list * sizeof(float))),
                               reinterpret_cast<float*>(carve.Take(list * sizeof(float)))};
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
    PairTaps walk{runFirst, runStride, weights0, weights1, runEnds, runKinds, 0};
    std::int32_t taken = 0;
    std::int32_t lastOffset = 0;
    const auto step = [&](PairTapKind kind, std::int32_t offset, float first, float second) {
        weights0[taken] = first;
        weights1[taken] = second;
        const std::int32_t r = walk.runs - 1;
        const std::int32_t length = r < 0 ? 0 : taken - (r == 0 ? 0 : runEnds[r - 1]);
        const std::int32_t stride = offset - lastOffset;
        const bool extends = r >= 0 && runKinds[r] == kind &&
                             (length == 1 ? stride == 1 || stride == -1 : stride == runStride[r]);
        if (!extends) {
            runKinds[walk.runs] = kind;
            runFirst[walk.runs] = offset;
            runStride[walk.runs] = 0;
            ++walk.runs;
        } else if (length == 1) {
            runStride[r] = stride;
        }
        ++taken;
        runEnds[walk.runs - 1] = taken;
        lastOffset = offset;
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
    walk.usualShape = HasUsualShape(walk);
    return walk;
}

namespace {

// Floats of each row a run of interior pairs convolves at a time: all the
// rows the run reads then stay in a core's first-level cache while every
// pair of the run takes its turn, so each source row comes from further out
// once a run, not once a pair.
constexpr std::int32_t kRunCachedFloats = 6 * 1024;
constexpr std::int32_t kRunChunkQuantum = 32;

// Output rows first .. end - 1 (an even count) of width elements, each pair
// (y, y + 1) reaching no edge row, convolved from the source rows first -
// taps .. end - 1 + taps, listed once in rowList, a chunk of elements at a
// time.
void InteriorRun(const BlurJob& job, const BlurStage& stage, std::int32_t first, std::int32_t end,
                 std::int32_t width, const float** rowList, const StripRows& rows) {
    const std::int32_t taps = stage.taps;
    const std::int32_t listed = end - first + 2 * taps;
    for (std::int32_t m = 0; m < listed; ++m) {
        rowList[m] = rows.Source(first - taps + m);
    }
    std::int32_t chunk = kRunCachedFloats / listed / kRunChunkQuantum * kRunChunkQuantum;
    chunk = chunk < kRunChunkQuantum ? kRunChunkQuantum : chunk;
    for (std::int32_t x = 0; x < width; x += chunk) {
        const std::int32_t xEnd = width - x < chunk ? width : x + chunk;
        for (std::int32_t y = first; y < end; y += 2) {
            InteriorPairSum(job.isa, rows.Out(y), rows.Out(y + 1), x, xEnd,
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

}  // namespace

void ConvolveRows(const BlurJob& job, const BlurStage& stage, const TapLists& lists,
                  const StripRows& rows, std::int32_t y, std::int32_t limit, std::int32_t count,
                  std::int32_t width) noexcept {
    const auto sourceOf = [&rows](std::int32_t position) { return rows.Source(position); };
    while (y < limit) {
        const std::int32_t end = InteriorRunEnd(y, limit, count, stage.taps);
        if (end > y) {
            InteriorRun(job, stage, y, end, width, lists.rowList, rows);
            y = end;
            continue;
        }
        const std::int32_t terms = TapList(y, count, stage, lists.weights, lists.sources, sourceOf);
        if (y + 1 == limit) {
            WeightedSum(job.isa, rows.Out(y), width, rows.ring.Row(y), stage.w[0], lists.sources,
                        lists.weights, terms);
            ++y;
            continue;
        }
        const std::int32_t pairTerms =
            TapList(y + 1, count, stage, lists.pairWeights, lists.pairSources, sourceOf);
        WeightedPairSum(job.isa, rows.Out(y), rows.Out(y + 1), width, rows.ring.Row(y),
                        rows.ring.Row(y + 1), stage.w[0], lists.sources, lists.weights, terms,
                        lists.pairSources, lists.pairWeights, pairTerms);
        y += 2;
    }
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
    StripRows rows{{scratch.line, ringRows, stage.linesPerBlock},
                   reinterpret_cast<float*>(field.data) + x0,
                   step,
                   0};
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
        rows.ring.Anchor(group);
        for (std::int32_t r = group; r <= newest; ++r) {
            std::memcpy(rows.ring.Row(r), rows.Out(r), rowBytes);
        }
        rows.newest = newest;
        ConvolveRows(job, stage, ListsOf(scratch), rows, group, groupEnd, field.height, width);
    }
}

}  // namespace mvs::passes
