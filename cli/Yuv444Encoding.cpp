#include "cli/Yuv444Encoding.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace mvs::cli {
namespace {

// The converter's weights of R, G and B in each of Y, Cb and Cr, in units
// of 2^-15, for limited range.
struct Weights {
    std::int32_t ry, gy, by, ru, gu, bu, rv, gv, bv;
};

// Rounded to nearest, halves away from zero, as the converter divides.
std::int64_t RoundedDiv(std::int64_t a, std::int64_t b) {
    return (a >= 0 ? a + b / 2 : a - b / 2) / b;
}

// Weights from the matrix table (R from V, B from U, G from U and V, in
// units of 2^-16), derived the converter's way; for its default matrix it
// keeps constants of its own, rounded from the BT.601 weights.
Weights WeightsOf(const int* table) {
    constexpr std::int64_t kOne = 65536;
    constexpr std::int64_t kShift = 1 << 15;
    const std::int64_t vr = table[0], ub = table[1], ug = -table[2], vg = -table[3];
    const std::int64_t cy = kOne * 255 / 219;
    const std::int64_t w = RoundedDiv(kOne * kOne * ug, ub);
    const std::int64_t v = RoundedDiv(kOne * kOne * vg, vr);
    const std::int64_t z = kOne * kOne - w - v;
    const std::int64_t scaleY = RoundedDiv(cy * z, kOne);
    const std::int64_t scaleU = RoundedDiv(ub * z, kOne);
    const std::int64_t scaleV = RoundedDiv(vr * z, kOne);
    const auto weight = [](std::int64_t value) { return static_cast<std::int32_t>(value); };
    Weights k{weight(-RoundedDiv(kShift * v, scaleY)),
              weight(RoundedDiv(kShift * kOne * kOne, scaleY)),
              weight(-RoundedDiv(kShift * w, scaleY)),
              weight(RoundedDiv(kShift * v, scaleU)),
              weight(-RoundedDiv(kShift * kOne * kOne, scaleU)),
              weight(RoundedDiv(kShift * (z + w), scaleU)),
              weight(RoundedDiv(kShift * (v + z), scaleV)),
              weight(-RoundedDiv(kShift * kOne * kOne, scaleV)),
              weight(RoundedDiv(kShift * w, scaleV))};
    if (std::memcmp(table, sws_getCoefficients(SWS_CS_DEFAULT), 4 * sizeof(int)) == 0) {
        const auto fixed = [](double share, double span) {
            return static_cast<std::int32_t>(share * span / 255 * kShift + 0.5);
        };
        k = {fixed(0.299, 219),  fixed(0.587, 219),  fixed(0.114, 219),
             -fixed(0.169, 224), -fixed(0.331, 224), fixed(0.500, 224),
             fixed(0.500, 224),  -fixed(0.419, 224), -fixed(0.081, 224)};
    }
    return k;
}

// A 14-bit value through the converter's last two stages: doubled by its
// horizontal pass at 1:1, then rounded to 10 bits by its output stage.
std::uint16_t TenBits(std::int32_t fine) {
    return static_cast<std::uint16_t>(std::clamp((2 * fine + 16) >> 5, 0, 1023));
}

// One sample as the converter makes it: the weighted sum with its offset
// (16 or 128, in the weights' units) and rounding, to 14 bits.
std::uint16_t Sample(std::int32_t sum, std::int32_t offset) {
    return TenBits((sum + offset + (1 << 8)) >> 9);
}

constexpr std::int32_t kLumaOffset = 16 << 15;
constexpr std::int32_t kChromaOffset = 128 << 15;

// Alpha widened to 14 bits by repeating its top bits below.
std::uint16_t AlphaSample(int value) {
    return TenBits((value << 6) | (value >> 2));
}

// One row's planes, alpha null where the frame has none.
struct PlaneRows {
    std::uint16_t *y, *u, *v, *a;
};

void RowPlain(const std::uint8_t* in, const PlaneRows& out, int from, int width, const Weights& k) {
    for (int x = from; x < width; ++x) {
        const std::int32_t r = in[4 * x], g = in[4 * x + 1], b = in[4 * x + 2];
        out.y[x] = Sample(k.ry * r + k.gy * g + k.by * b, kLumaOffset);
        out.u[x] = Sample(k.ru * r + k.gu * g + k.bu * b, kChromaOffset);
        out.v[x] = Sample(k.rv * r + k.gv * g + k.bv * b, kChromaOffset);
        if (out.a != nullptr) {
            out.a[x] = AlphaSample(in[4 * x + 3]);
        }
    }
}

#define MVS_YUV_TARGET __attribute__((target("avx2")))

// TenBits on eight 14-bit values, stored as eight 16-bit ones.
MVS_YUV_TARGET void StoreTenBits(std::uint16_t* at, __m256i fine) {
    const __m256i ten =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(fine, 1), _mm256_set1_epi32(16)), 5);
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(ten, _mm256_setzero_si256()), _mm256_set1_epi32(1023));
    // Packed within each half; the two halves' first quarters are the eight.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(clamped, clamped), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
}

// Sample on eight sums.
MVS_YUV_TARGET void StoreSamples(std::uint16_t* at, __m256i sum, __m256i offset) {
    StoreTenBits(
        at, _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_add_epi32(sum, offset), _mm256_set1_epi32(1 << 8)), 9));
}

MVS_YUV_TARGET __m256i Weighted(__m256i r, __m256i g, __m256i b, std::int32_t wr, std::int32_t wg,
                                std::int32_t wb) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(wr)),
                                             _mm256_mullo_epi32(g, _mm256_set1_epi32(wg))),
                            _mm256_mullo_epi32(b, _mm256_set1_epi32(wb)));
}

MVS_YUV_TARGET void RowAvx2(const std::uint8_t* in, const PlaneRows& out, int width,
                            const Weights& k) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i luma = _mm256_set1_epi32(kLumaOffset);
    const __m256i chroma = _mm256_set1_epi32(kChromaOffset);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(in + 4 * static_cast<std::ptrdiff_t>(x)));
        const __m256i r = _mm256_and_si256(pixels, byte);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte);
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte);
        StoreSamples(out.y + x, Weighted(r, g, b, k.ry, k.gy, k.by), luma);
        StoreSamples(out.u + x, Weighted(r, g, b, k.ru, k.gu, k.bu), chroma);
        StoreSamples(out.v + x, Weighted(r, g, b, k.rv, k.gv, k.bv), chroma);
        if (out.a != nullptr) {
            const __m256i a = _mm256_srli_epi32(pixels, 24);
            StoreTenBits(out.a + x,
                         _mm256_or_si256(_mm256_slli_epi32(a, 6), _mm256_srli_epi32(a, 2)));
        }
    }
    RowPlain(in, out, x, width, k);
}

#undef MVS_YUV_TARGET

std::uint16_t* PlaneRow(AVFrame& frame, int plane, int row) {
    return reinterpret_cast<std::uint16_t*>(frame.data[plane] + static_cast<std::ptrdiff_t>(row) *
                                                                    frame.linesize[plane]);
}

}  // namespace

bool EncodesAsYuv444(const AVFrame& frame, bool fullRange) noexcept {
    return !fullRange &&
           (frame.format == AV_PIX_FMT_YUV444P10LE || frame.format == AV_PIX_FMT_YUVA444P10LE);
}

void RgbaToYuv444(const std::uint8_t* rgba, int rowBytes, int width, int rows, int top, int matrix,
                  AVFrame& frame, ConversionCode code) {
    const Weights k = WeightsOf(sws_getCoefficients(matrix));
    const bool alpha = frame.format == AV_PIX_FMT_YUVA444P10LE;
    const bool avx2 = RunsAvx2(code);
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* in = rgba + static_cast<std::ptrdiff_t>(row) * rowBytes;
        const PlaneRows out{PlaneRow(frame, 0, top + row), PlaneRow(frame, 1, top + row),
                            PlaneRow(frame, 2, top + row),
                            alpha ? PlaneRow(frame, 3, top + row) : nullptr};
        if (avx2) {
            RowAvx2(in, out, width, k);
        } else {
            RowPlain(in, out, 0, width, k);
        }
    }
}

}  // namespace mvs::cli
