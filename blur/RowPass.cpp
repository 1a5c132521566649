#include "blur/Passes.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "blur/Sums.h"

namespace mvs::passes {
namespace {

// The edge elements of up to kEdgeLanes rows, one row to a lane: strip
// holds positions base .. base + span - 1 of each row, position-major. Every
// lane stands at the same position, so one tap list serves them all. Lane
// k's results go to outs[k].
void ConvolveEdge(const BlurJob& job, const BlurStage& stage, const Scratch& scratch,
                  const float* strip, std::int32_t base, std::int32_t lanes, std::int32_t begin,
                  std::int32_t end, float* const* outs) noexcept {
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
            outs[k][i] = scratch.tile[k];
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

// How many of a list's sources lie at centre - 1, centre - 2, ... before
// the rest at centre + 1, centre + 2, ...: WeightedRowSum's shape, which
// every interior list has. 0 for a list of any other shape, which
// WeightedRowSum then takes term by term.
std::int32_t ShiftedLeft(const float* const* sources, std::int32_t terms, const float* centre) {
    std::int32_t left = 0;
    while (left < terms && sources[left] - centre == -(left + 1)) {
        ++left;
    }
    for (std::int32_t k = left; k < terms; ++k) {
        if (sources[k] - centre != k - left + 1) {
            return 0;
        }
    }
    return left;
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
// row group + k's results written to outs[k].
void BlurRowGroup(const BlurJob& job, const BlurStage& stage, const Scratch& scratch,
                  std::int32_t group, std::int32_t lanes, float* const* outs) noexcept {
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
        float* const out = outs[k];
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
            // The field's next row, unless the rows are measured: read
            // next, by this group or by the next walk of rows.
            const float* const ahead =
                !measured && y + 1 < field.height ? field.Row(y + 1) + interiorBegin : nullptr;
            WeightedRowSum(job.isa, results + interiorBegin, interiorEnd - interiorBegin,
                           row + interiorBegin, stage.w[0], scratch.sources, scratch.weights, terms,
                           ShiftedLeft(scratch.sources, terms, row + interiorBegin), ahead);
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
    ConvolveEdge(job, stage, scratch, scratch.leftEdge, 0, lanes, 0, interiorBegin, outs);
    ConvolveEdge(job, stage, scratch, scratch.rightEdge, rightBase, lanes, interiorEnd, count,
                 outs);
}

float* FieldRow(const void* context, std::int32_t y) noexcept {
    return static_cast<const WorldView<float>*>(context)->Row(y);
}

}  // namespace

void BlurRowRun(const BlurJob& job, const Scratch& scratch, std::int32_t first, std::int32_t end,
                const RowDestination& dest) noexcept {
    float* outs[kEdgeLanes];
    for (std::int32_t group = first; group < end; group += kEdgeLanes) {
        const std::int32_t lanes = end - group < kEdgeLanes ? end - group : kEdgeLanes;
        for (std::int32_t k = 0; k < lanes; ++k) {
            outs[k] = dest.row(dest.context, group + k);
        }
        BlurRowGroup(job, job.stages[0], scratch, group, lanes, outs);
    }
}

void BlurRowBlock(const BlurJob& job, const BlurStage& stage, std::int32_t block,
                  const Scratch& scratch) noexcept {
    const std::int32_t first = block * stage.linesPerBlock;
    const std::int32_t height = job.field.height;
    const std::int32_t end =
        height - first < stage.linesPerBlock ? height : first + stage.linesPerBlock;
    BlurRowRun(job, scratch, first, end, {&FieldRow, &job.field});
}

}  // namespace mvs::passes
