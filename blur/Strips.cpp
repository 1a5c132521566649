#include "blur/Strips.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace mvs {
namespace {

namespace sse2 {

using Vec = __m128;
constexpr std::int32_t kWidth = 4;
// Two positions of four vectors each: eight independent sums in flight.
constexpr std::int32_t kPositions = 2;

inline Vec Load(const float* at) { return _mm_loadu_ps(at); }
inline void Store(float* at, Vec value) { _mm_storeu_ps(at, value); }
inline Vec Mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
inline Vec Add(Vec a, Vec b) { return _mm_add_ps(a, b); }
inline Vec Broadcast(float value) { return _mm_set1_ps(value); }

#define MVS_STRIP_TARGET
#include "blur/StripBody.inc"
#undef MVS_STRIP_TARGET

}  // namespace sse2

namespace avx2 {

#define MVS_STRIP_TARGET __attribute__((target("avx2")))

using Vec = __m256;
constexpr std::int32_t kWidth = 8;
// Four positions of two vectors each: eight independent sums in flight.
constexpr std::int32_t kPositions = 4;

MVS_STRIP_TARGET inline Vec Load(const float* at) { return _mm256_loadu_ps(at); }
MVS_STRIP_TARGET inline void Store(float* at, Vec value) { _mm256_storeu_ps(at, value); }
MVS_STRIP_TARGET inline Vec Mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
MVS_STRIP_TARGET inline Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
MVS_STRIP_TARGET inline Vec Broadcast(float value) { return _mm256_set1_ps(value); }

#include "blur/StripBody.inc"
#undef MVS_STRIP_TARGET

}  // namespace avx2

}  // namespace

BlurIsa BlurIsaOfThisCpu() noexcept {
    // Reads the processor's answer once per call; cheap beside a pass, and
    // it keeps the module free of a cached flag.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? BlurIsa::Avx2 : BlurIsa::Sse2;
}

void ConvolveStrip(BlurIsa isa, const float* strip, std::int32_t count, const float* w,
                   const float* s, std::int32_t taps, std::int32_t begin, std::int32_t end,
                   float* out, std::ptrdiff_t outStride) noexcept {
    if (isa == BlurIsa::Avx2) {
        avx2::Convolve(strip, count, w, s, taps, begin, end, out, outStride);
    } else {
        sse2::Convolve(strip, count, w, s, taps, begin, end, out, outStride);
    }
}

}  // namespace mvs
