#pragma once
// The passes' one vector loop: a line of outputs, each the centre times w0
// plus a list of weighted sources added in list order, every output element
// on its own vector lane. The list is ConvolveClamped's taps for a position
// that all the lanes share (rows of a column strip) or that each lane has at
// the same offset (the interior of a row), so every lane takes exactly
// ConvolveClamped's operations in its order.

#include <cstdint>

namespace mvs {

// The instruction set a pass runs on. Sse2 is every x86-64 processor's.
enum class BlurIsa : std::uint8_t { Sse2, Avx2 };

// The widest set this processor and its operating system run.
BlurIsa BlurIsaOfThisCpu() noexcept;

// out[x] = (((centre[x] * w0) + weights[0] * sources[0][x]) + weights[1] *
// sources[1][x]) + ... for x below count. out overlaps no input.
void WeightedSum(BlurIsa isa, float* out, std::int32_t count, const float* centre, float w0,
                 const float* const* sources, const float* weights, std::int32_t terms) noexcept;

// Two WeightedSums of count elements over the same positions, done together
// so that sources the two lists share in step are read once from the
// caches. Neither output overlaps any input.
void WeightedPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t count,
                     const float* centre0, const float* centre1, float w0,
                     const float* const* sources0, const float* weights0, std::int32_t terms0,
                     const float* const* sources1, const float* weights1,
                     std::int32_t terms1) noexcept;

// Elements begin .. end - 1 of rows y and y + 1 of a strip convolved with
// taps taps, neither reaching an edge row: rows[m] is row y + m for m =
// -taps .. taps + 1 (rows points at m = 0), w the kernel. Each source row is
// read once for both outputs; each output gets ConvolveClamped's plain taps
// in its order. Neither output overlaps any input.
void InteriorPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t begin, std::int32_t end,
                     const float* const* rows, const float* w, std::int32_t taps) noexcept;

}  // namespace mvs
