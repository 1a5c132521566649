#include "cli/Yuv420Rgba.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "cli/MovieLibrary.h"

namespace mvs::cli {
namespace {

// The converter's integers for its output stage: luma offset and scale,
// and the chroma terms of each channel, as it derives them from its matrix
// table (1/65536 units) for the source's range, with contrast and
// saturation 1 and brightness 0.
struct Coefficients {
    std::int32_t yOffset, yScale, vToR, vToG, uToG, uToB;
};

// To 16 bits with the converter's rounding, saturating as it does.
std::int32_t Rounded16(std::int64_t f) {
    const std::int64_t r = (f + (1 << 15)) >> 16;
    return r < -0x7fff ? -0x8000 : r > 0x7fff ? 0x7fff : static_cast<std::int32_t>(r);
}

Coefficients CoefficientsOf(const int* table, bool fullRange) {
    std::int64_t vToR = table[0], uToB = table[1], uToG = -table[2], vToG = -table[3];
    std::int64_t yScale = 1 << 16, yOffset = 0;
    if (fullRange) {
        vToR = vToR * 224 / 255;
        uToB = uToB * 224 / 255;
        uToG = uToG * 224 / 255;
        vToG = vToG * 224 / 255;
    } else {
        yScale = yScale * 255 / 219;
        yOffset = 16 << 16;
    }
    return {Rounded16(yOffset * (1 << 9)), Rounded16(yScale * (1 << 13)),
            Rounded16(vToR * (1 << 13)),   Rounded16(vToG * (1 << 13)),
            Rounded16(uToG * (1 << 13)),   Rounded16(uToB * (1 << 13))};
}

// One output row's chroma: the widened rows it reads, and whether it takes
// the mean of two (else the first alone).
struct RowChroma {
    const std::int16_t *u0, *u1, *v0, *v1;
    bool mean;
};

// A chroma row widened to the luma's width in the converter's 15-bit
// units: its bilinear filter at 2:1, chroma sited midway between two luma
// columns, weighs the two nearest samples 3/4 and 1/4 (exact in 15 bits);
// the edge columns take their nearest sample alone.
void WidenPlain(const std::uint8_t* c, std::int16_t* out, int chromaWidth, int fromPair = 0) {
    out[0] = static_cast<std::int16_t>(c[0] << 7);
    for (int j = fromPair; j + 1 < chromaWidth; ++j) {
        out[2 * j + 1] = static_cast<std::int16_t>(96 * c[j] + 32 * c[j + 1]);
        out[2 * j + 2] = static_cast<std::int16_t>(32 * c[j] + 96 * c[j + 1]);
    }
    out[2 * chromaWidth - 1] = static_cast<std::int16_t>(c[chromaWidth - 1] << 7);
}

// The converter's output stage: sums in 32 bits that wrap as its do, each
// channel clamped to 30 bits and its top 8 kept.
std::uint8_t Channel(std::uint32_t sum) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<std::int32_t>(sum), 0, (1 << 30) - 1) >>
                                     22);
}

void RowPlain(const std::uint8_t* luma, const RowChroma& c, std::uint8_t* out, int from, int width,
              const Coefficients& k) {
    for (int x = from; x < width; ++x) {
        const std::int32_t u = c.mean ? (c.u0[x] + c.u1[x] - 32768) * 2 : (c.u0[x] - 16384) * 4;
        const std::int32_t v = c.mean ? (c.v0[x] + c.v1[x] - 32768) * 2 : (c.v0[x] - 16384) * 4;
        const auto y = static_cast<std::uint32_t>((luma[x] << 9) - k.yOffset) *
                           static_cast<std::uint32_t>(k.yScale) +
                       (1u << 21);
        const auto uw = static_cast<std::uint32_t>(u);
        const auto vw = static_cast<std::uint32_t>(v);
        std::uint8_t* pixel = out + 4 * static_cast<std::ptrdiff_t>(x);
        pixel[0] = Channel(y + vw * static_cast<std::uint32_t>(k.vToR));
        pixel[1] = Channel(y + vw * static_cast<std::uint32_t>(k.vToG) +
                           uw * static_cast<std::uint32_t>(k.uToG));
        pixel[2] = Channel(y + uw * static_cast<std::uint32_t>(k.uToB));
        pixel[3] = 255;
    }
}

#define MVS_YUV_TARGET __attribute__((target("avx2")))

MVS_YUV_TARGET void WidenAvx2(const std::uint8_t* c, std::int16_t* out, int chromaWidth) {
    const __m256i three = _mm256_set1_epi16(96);
    const __m256i one = _mm256_set1_epi16(32);
    int j = 0;
    for (; j + 17 <= chromaWidth; j += 16) {
        const __m256i a =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j)));
        const __m256i b =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j + 1)));
        const __m256i odd =
            _mm256_add_epi16(_mm256_mullo_epi16(a, three), _mm256_mullo_epi16(b, one));
        const __m256i even =
            _mm256_add_epi16(_mm256_mullo_epi16(a, one), _mm256_mullo_epi16(b, three));
        // Interleaved within each half, then the halves put in order.
        const __m256i low = _mm256_unpacklo_epi16(odd, even);
        const __m256i high = _mm256_unpackhi_epi16(odd, even);
        auto* at = reinterpret_cast<__m256i*>(out + 2 * j + 1);
        _mm256_storeu_si256(at, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
    WidenPlain(c, out, chromaWidth, j);
}

// Eight chroma terms of one plane, widened to 32 bits, as RowPlain makes them.
MVS_YUV_TARGET __m256i ChromaTerms(const std::int16_t* first, const std::int16_t* second,
                                   bool mean) {
    const __m256i a =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    if (!mean) {
        return _mm256_slli_epi32(_mm256_sub_epi32(a, _mm256_set1_epi32(16384)), 2);
    }
    const __m256i b =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)));
    return _mm256_slli_epi32(_mm256_sub_epi32(_mm256_add_epi32(a, b), _mm256_set1_epi32(32768)), 1);
}

MVS_YUV_TARGET __m256i ChannelAvx2(__m256i sum) {
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(sum, _mm256_setzero_si256()),
                                             _mm256_set1_epi32((1 << 30) - 1));
    return _mm256_srli_epi32(clamped, 22);
}

MVS_YUV_TARGET void RowAvx2(const std::uint8_t* luma, const RowChroma& c, std::uint8_t* out,
                            int width, const Coefficients& k) {
    const __m256i yOffset = _mm256_set1_epi32(k.yOffset);
    const __m256i yScale = _mm256_set1_epi32(k.yScale);
    const __m256i half = _mm256_set1_epi32(1 << 21);
    const __m256i vToR = _mm256_set1_epi32(k.vToR);
    const __m256i vToG = _mm256_set1_epi32(k.vToG);
    const __m256i uToG = _mm256_set1_epi32(k.uToG);
    const __m256i uToB = _mm256_set1_epi32(k.uToB);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i y8 =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)));
        const __m256i y = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(y8, 9), yOffset), yScale), half);
        const __m256i u = ChromaTerms(c.u0 + x, c.u1 + x, c.mean);
        const __m256i v = ChromaTerms(c.v0 + x, c.v1 + x, c.mean);
        const __m256i r = ChannelAvx2(_mm256_add_epi32(y, _mm256_mullo_epi32(v, vToR)));
        const __m256i g = ChannelAvx2(_mm256_add_epi32(
            _mm256_add_epi32(y, _mm256_mullo_epi32(v, vToG)), _mm256_mullo_epi32(u, uToG)));
        const __m256i b = ChannelAvx2(_mm256_add_epi32(y, _mm256_mullo_epi32(u, uToB)));
        const __m256i rgba = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(b, 16), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<std::ptrdiff_t>(x)),
                            rgba);
    }
    RowPlain(luma, c, out, x, width, k);
}

#undef MVS_YUV_TARGET

}  // namespace

bool ConvertsAsYuv420(const AVFrame& frame) noexcept {
    return frame.format == AV_PIX_FMT_YUV420P && frame.width >= 16 && frame.height >= 16 &&
           frame.width % 2 == 0 && frame.height % 2 == 0;
}

void Yuv420ToRgba(const AVFrame& frame, std::uint8_t* out, int stride, ConversionCode code) {
    const int width = frame.width;
    const int height = frame.height;
    const int chromaWidth = width / 2;
    const int chromaHeight = height / 2;
    const bool avx2 = RunsAvx2(code);
    const Coefficients k =
        CoefficientsOf(sws_getCoefficients(SwsColourSpace(frame.colorspace, height)),
                       frame.color_range == AVCOL_RANGE_JPEG);
    const auto plane = [&](int p, int row) {
        return frame.data[p] + static_cast<std::ptrdiff_t>(row) * frame.linesize[p];
    };
    // Chroma rows r and r + 1 widened, each plane's in slot r % 2: every
    // output row reads one or both of two neighbours, in order down.
    std::vector<std::int16_t> widened(4 * static_cast<std::size_t>(width));
    int held[2] = {-1, -1};
    const auto row = [&](int r, int p) {
        return widened.data() + static_cast<std::ptrdiff_t>(2 * (r % 2) + p - 1) * width;
    };
    const auto widen = [&](int r) {
        if (held[r % 2] == r) {
            return;
        }
        for (const int p : {1, 2}) {
            if (avx2) {
                WidenAvx2(plane(p, r), row(r, p), chromaWidth);
            } else {
                WidenPlain(plane(p, r), row(r, p), chromaWidth);
            }
        }
        held[r % 2] = r;
    };
    for (int y = 0; y < height; ++y) {
        // The converter's vertical filter weighs the two nearest chroma rows
        // 3/4 and 1/4 as well; but its output stage for one luma row takes
        // the first row alone where the second's weight is under a half, and
        // the mean of both otherwise: even the last output row, whose filter
        // lies wholly on the last chroma row, takes the mean of the last two.
        int first = 0;
        bool mean = false;
        if (y == height - 1) {
            first = chromaHeight - 2;
            mean = true;
        } else if (y % 2 == 1) {
            first = (y - 1) / 2;
        } else if (y > 0) {
            first = y / 2 - 1;
            mean = true;
        }
        widen(first);
        if (mean) {
            widen(first + 1);
        }
        const int second = mean ? first + 1 : first;
        const RowChroma c{row(first, 1), row(second, 1), row(first, 2), row(second, 2), mean};
        std::uint8_t* target = out + static_cast<std::ptrdiff_t>(y) * stride;
        if (avx2) {
            RowAvx2(plane(0, y), c, target, width, k);
        } else {
            RowPlain(plane(0, y), c, target, 0, width, k);
        }
    }
}

}  // namespace mvs::cli
