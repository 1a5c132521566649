#include "blur/Sums.h"

#include <cstddef>
#include <utility>

#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace mvs {
namespace {

namespace sse2 {

using Vec = __m128;
constexpr std::int32_t kWidth = 4;

inline Vec Load(const float* at) {
    return _mm_loadu_ps(at);
}
inline void Store(float* at, Vec value) {
    _mm_storeu_ps(at, value);
}
inline Vec Mul(Vec a, Vec b) {
    return _mm_mul_ps(a, b);
}
inline Vec Add(Vec a, Vec b) {
    return _mm_add_ps(a, b);
}
inline Vec Broadcast(float value) {
    return _mm_set1_ps(value);
}
// An empty instruction that takes the vector in a register and gives it
// back, so the compiler cannot fold the load that made it into each use.
inline Vec InRegister(Vec value) {
    __asm__("" : "+x"(value));
    return value;
}

#define MVS_SUM_TARGET
#include "blur/SumBody.inc"
// After the body it falls back on.
#include "blur/RowSumBody.inc"
#undef MVS_SUM_TARGET

}  // namespace sse2

namespace avx2 {

#define MVS_SUM_TARGET __attribute__((target("avx2")))

using Vec = __m256;
constexpr std::int32_t kWidth = 8;

MVS_SUM_TARGET inline Vec Load(const float* at) {
    return _mm256_loadu_ps(at);
}
MVS_SUM_TARGET inline void Store(float* at, Vec value) {
    _mm256_storeu_ps(at, value);
}
MVS_SUM_TARGET inline Vec Mul(Vec a, Vec b) {
    return _mm256_mul_ps(a, b);
}
MVS_SUM_TARGET inline Vec Add(Vec a, Vec b) {
    return _mm256_add_ps(a, b);
}
MVS_SUM_TARGET inline Vec Broadcast(float value) {
    return _mm256_set1_ps(value);
}
MVS_SUM_TARGET inline Vec InRegister(Vec value) {
    __asm__("" : "+x"(value));
    return value;
}

#include "blur/SumBody.inc"
// After the body it falls back on.
#include "blur/RowSumBody.inc"
#undef MVS_SUM_TARGET

}  // namespace avx2

namespace avx512 {

#define MVS_SUM_TARGET __attribute__((target("avx512f")))

using Vec = __m512;
constexpr std::int32_t kWidth = 16;

MVS_SUM_TARGET inline Vec Load(const float* at) {
    return _mm512_loadu_ps(at);
}
MVS_SUM_TARGET inline void Store(float* at, Vec value) {
    _mm512_storeu_ps(at, value);
}
MVS_SUM_TARGET inline Vec Mul(Vec a, Vec b) {
    return _mm512_mul_ps(a, b);
}
MVS_SUM_TARGET inline Vec Add(Vec a, Vec b) {
    return _mm512_add_ps(a, b);
}
MVS_SUM_TARGET inline Vec Broadcast(float value) {
    return _mm512_set1_ps(value);
}
// "v": any of the 32 vector registers, which only this set has.
MVS_SUM_TARGET inline Vec InRegister(Vec value) {
    __asm__("" : "+v"(value));
    return value;
}

#include "blur/SumBody.inc"
// After the body it falls back on.
#include "blur/RowSumBody.inc"
#undef MVS_SUM_TARGET

}  // namespace avx512

}  // namespace

BlurIsa BlurIsaOfThisCpu() noexcept {
    // Asked of the processor itself rather than through the compiler's
    // cached CPU model, which would link a writable global of the runtime
    // library into the module. AVX2 needs the instructions and an operating
    // system that saves the vector registers (XCR0 bits 1 and 2).
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return BlurIsa::Sse2;
    }
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
    if ((low & 6u) != 6u || __get_cpuid_max(0, nullptr) < 7) {
        return BlurIsa::Sse2;
    }
    __cpuid_count(7, 0, a, b, c, d);
    if ((b & bit_AVX2) == 0) {
        return BlurIsa::Sse2;
    }
    // AVX-512 also needs the mask and upper vector registers saved (XCR0
    // bits 5, 6 and 7).
    return (b & bit_AVX512F) != 0 && (low & 0xE0u) == 0xE0u ? BlurIsa::Avx512 : BlurIsa::Avx2;
}

bool BlurIsaRuns(BlurIsa isa) noexcept {
    return isa <= BlurIsaOfThisCpu();
}

void WeightedSum(BlurIsa isa, float* out, std::int32_t count, const float* centre, float w0,
                 const float* const* sources, const float* weights, std::int32_t terms,
                 const float* ahead) noexcept {
    if (isa == BlurIsa::Avx512) {
        avx512::Sum(out, count, centre, w0, sources, weights, terms, ahead);
    } else if (isa == BlurIsa::Avx2) {
        avx2::Sum(out, count, centre, w0, sources, weights, terms, ahead);
    } else {
        sse2::Sum(out, count, centre, w0, sources, weights, terms, ahead);
    }
}

void WeightedRowSum(BlurIsa isa, float* out, std::int32_t count, const float* centre, float w0,
                    const float* const* sources, const float* weights, std::int32_t terms,
                    std::int32_t left, const float* ahead) noexcept {
    if (isa == BlurIsa::Avx512) {
        avx512::ShiftedSum(out, count, centre, w0, sources, weights, terms, left, ahead);
    } else if (isa == BlurIsa::Avx2) {
        avx2::ShiftedSum(out, count, centre, w0, sources, weights, terms, left, ahead);
    } else {
        sse2::ShiftedSum(out, count, centre, w0, sources, weights, terms, left, ahead);
    }
}

void WeightedPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t count,
                     const float* centre0, const float* centre1, float w0,
                     const float* const* sources0, const float* weights0, std::int32_t terms0,
                     const float* const* sources1, const float* weights1,
                     std::int32_t terms1) noexcept {
    if (isa == BlurIsa::Avx512) {
        avx512::PairSum(out0, out1, count, centre0, centre1, w0, sources0, weights0, terms0,
                        sources1, weights1, terms1);
    } else if (isa == BlurIsa::Avx2) {
        avx2::PairSum(out0, out1, count, centre0, centre1, w0, sources0, weights0, terms0, sources1,
                      weights1, terms1);
    } else {
        sse2::PairSum(out0, out1, count, centre0, centre1, w0, sources0, weights0, terms0, sources1,
                      weights1, terms1);
    }
}

void InteriorPairSum(BlurIsa isa, float* out0, float* out1, std::int32_t begin, std::int32_t end,
                     const float* const* rows, float w0, const PairTaps& taps) noexcept {
    if (isa == BlurIsa::Avx512) {
        avx512::InteriorPairSum(out0, out1, begin, end, rows, w0, taps);
    } else if (isa == BlurIsa::Avx2) {
        avx2::InteriorPairSum(out0, out1, begin, end, rows, w0, taps);
    } else {
        sse2::InteriorPairSum(out0, out1, begin, end, rows, w0, taps);
    }
}

}  // namespace mvs
