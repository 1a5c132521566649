#pragma once
// The passes' vector loops: a line of outputs, each the centre times w0
// plus a list of weighted sources added in list order, every output element
// on its own vector lane. The list is ForEachTap's taps for a position that
// all the lanes share (rows of a column strip) or that each lane has at the
// same offset (the interior of a row), so every lane takes exactly
// ConvolveClamped's operations in its order. The loops know no tap order of
// their own.

#include <array>
#include <cstdint>

namespace mvs {

// The instruction set a pass runs on. Sse2 is every x86-64 processor's;
// each set's processors run every set before it. Avx512 is its foundation
// subset alone.
enum class BlurIsa : std::uint8_t { Sse2, Avx2, Avx512 };

// The widest set this processor and its operating system run.
BlurIsa BlurIsaOfThisCpu() noexcept;

// Whether this processor and its operating system run isa.
bool BlurIsaRuns(BlurIsa isa) noexcept;

// out[x] = (((centre[x] * w0) + weights[0] * sources[0][x]) + weights[1] *
// sources[1][x]) + ... for x below count. out overlaps no input. ahead, when
// given, is count floats the caller reads next (the next row of a field):
// each stretch of it is fetched into the caches as the same stretch of out
// is summed, so that a walk over rows in memory finds its next row there
// instead of waiting on memory at every stretch. It is never read as data.
void WeightedSum(BlurIsa isa, float* out, std::int32_t count, const float* centre, float w0,
                 const float* const* sources, const float* weights, std::int32_t terms,
                 const float* ahead = nullptr) noexcept;

// WeightedSum for a list whose sources are the centre shifted along a row:
// the first left at centre - 1, centre - 2, ..., centre - left, the others at
// centre + 1, centre + 2, .... Neighbouring vectors of outputs then share
// most of their sources, and each source vector is loaded once for all the
// outputs that take it where that reads fewer floats.
void WeightedRowSum(BlurIsa isa, float* out, std::int32_t count, const float* centre, float w0,
                    const float* const* sources, const float* weights, std::int32_t terms,
                    std::int32_t left, const float* ahead) noexcept;

// Two WeightedSums of count elements over the same positions, done together
// so that sources the two lists share in step are read once from the
// caches. Neither output overlaps any input.
void WeightedPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t count,
                     const float* centre0, const float* centre1, float w0,
                     const float* const* sources0, const float* weights0, std::int32_t terms0,
                     const float* const* sources1, const float* weights1,
                     std::int32_t terms1) noexcept;

// Which outputs a run of steps of a PairTaps adds to.
enum class PairTapKind : std::uint8_t { Both, First, Second };

// The runs of the walk of two rows whose taps reach no edge, for more than
// one tap a side: row y, row y + 1's first; rows y - 1 .., both; row y's
// farthest left; row y + 1, row y's first right; rows y + 2 .., both; row y
// + 1's farthest right.
inline constexpr std::array<PairTapKind, 6> kUsualPairShape = {
    PairTapKind::Second, PairTapKind::Both, PairTapKind::First,
    PairTapKind::First,  PairTapKind::Both, PairTapKind::Second};

// The taps of two outputs, rows y and y + 1 of a strip, as one walk over
// source rows that reads a row both outputs add at the same point of their
// lists once for both. Run r takes the steps up to runEnds[r], the first
// reading row y + runFirst[r] and each next one the row runStride[r] further
// on; step k adds its row to the outputs its run names, weighted weights0[k]
// for row y's and weights1[k] for row y + 1's. Each output's steps are its
// tap list in order.
struct PairTaps {
    const std::int32_t* runFirst = nullptr;
    const std::int32_t* runStride = nullptr;
    const float* weights0 = nullptr;
    const float* weights1 = nullptr;
    const std::int32_t* runEnds = nullptr;
    const PairTapKind* runKinds = nullptr;
    std::int32_t runs = 0;
    // The runs are kUsualPairShape's kinds in its order, the single ones
    // taking one step each; the first run of both steps one row up, each
    // step's row y + 1 weight row y's of the next step, and the second
    // steps one row down, each step's row y weight row y + 1's of the next.
    bool usualShape = false;
};

// Elements begin .. end - 1 of rows y and y + 1 of a strip, the centres times
// w0 and then the walk of taps: rows[m] is row y + m for every offset the
// walk names and for m = 0, 1. Neither output overlaps any input.
void InteriorPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t begin, std::int32_t end,
                     const float* const* rows, float w0, const PairTaps& taps) noexcept;

}  // namespace mvs
