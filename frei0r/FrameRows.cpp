#include "frei0r/FrameRows.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "cli/OverRule.h"

namespace mvs::frei0r {
namespace {

// A pixel read as one word: R, G, B, A bytes are R | G << 8 | B << 16 |
// A << 24, and the host's A, R, G, B the same word rotated by a byte.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Pixel8) == 4);

std::uint32_t Word(const void* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Over an opaque background the rule's area is 255 × 255 whatever the
// layer's alpha, and its colour (255 t + 32512) / 65025, with t = cf × af +
// cb × (255 − af), is (t + 127) / 255: 32512 is 255 × 127 + 127, and the
// last 127 / 65025 never carries the quotient over. The result is opaque.
constexpr std::uint32_t OverOpaque(std::uint32_t cf, std::uint32_t cb, std::uint32_t af) {
    return (cf * af + cb * (255 - af) + 127) / 255;
}

void OverPixel(std::uint32_t fg, const std::uint8_t* bg, std::uint8_t* out) {
    const std::uint32_t af = fg >> 24;
    if (af == 255) {
        std::memcpy(out, &fg, 4);
    } else if (bg[3] == 255) {
        std::uint32_t over = 0xff000000u;
        for (std::uint32_t c = 0; c < 3; ++c) {
            over |= OverOpaque((fg >> (8 * c)) & 0xffu, bg[c], af) << (8 * c);
        }
        std::memcpy(out, &over, 4);
    } else {
        std::uint8_t layer[4];
        std::memcpy(layer, &fg, 4);
        cli::OverPixels(layer, bg, out, 1);
    }
}

void RowToHostPlain(const std::uint8_t* rgba, Pixel8* host, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t word = std::rotl(Word(rgba + 4 * i), 8);
        std::memcpy(host + i, &word, 4);
    }
}

void RowOverPlain(const Pixel8* rendered, const std::uint8_t* incoming, std::uint8_t* out,
                  std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        OverPixel(std::rotr(Word(rendered + i), 8), incoming + 4 * i, out + 4 * i);
    }
}

#define MVS_ROW_TARGET __attribute__((target("avx2")))

MVS_ROW_TARGET __m256i Load(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

MVS_ROW_TARGET void Store(void* at, __m256i value) {
    _mm256_storeu_si256(static_cast<__m256i*>(at), value);
}

// Each pixel's bytes picked within its own word, alike in both halves.
MVS_ROW_TARGET __m256i Picks(char b0, char b1, char b2, char b3) {
    const auto at = [](char b, char word) { return static_cast<char>(b + 4 * word); };
    return _mm256_setr_epi8(b0, b1, b2, b3, at(b0, 1), at(b1, 1), at(b2, 1), at(b3, 1), at(b0, 2),
                            at(b1, 2), at(b2, 2), at(b3, 2), at(b0, 3), at(b1, 3), at(b2, 3),
                            at(b3, 3), b0, b1, b2, b3, at(b0, 1), at(b1, 1), at(b2, 1), at(b3, 1),
                            at(b0, 2), at(b1, 2), at(b2, 2), at(b3, 2), at(b0, 3), at(b1, 3),
                            at(b2, 3), at(b3, 3));
}

MVS_ROW_TARGET bool AllSet(__m256i mask) {
    return _mm256_movemask_epi8(mask) == -1;
}

// OverOpaque on sixteen channels of 16 bits: t stays below 2^16, and the
// division by 255 is the product's high half by 0x8081 shifted by 7, which
// is exact below 2^16.
MVS_ROW_TARGET __m256i OverOpaque16(__m256i cf, __m256i cb, __m256i af) {
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(cf, af),
                                       _mm256_mullo_epi16(cb, _mm256_sub_epi16(max, af)));
    const __m256i rounded = _mm256_add_epi16(t, _mm256_set1_epi16(127));
    return _mm256_srli_epi16(
        _mm256_mulhi_epu16(rounded, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

MVS_ROW_TARGET void RowToHostAvx2(const std::uint8_t* rgba, Pixel8* host, std::size_t pixels) {
    const __m256i toHost = Picks(3, 0, 1, 2);
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        Store(host + i, _mm256_shuffle_epi8(Load(rgba + 4 * i), toHost));
    }
    RowToHostPlain(rgba + 4 * i, host + i, pixels - i);
}

MVS_ROW_TARGET void RowOverAvx2(const Pixel8* rendered, const std::uint8_t* incoming,
                                std::uint8_t* out, std::size_t pixels) {
    const __m256i toRgba = Picks(1, 2, 3, 0);
    const __m256i alphas = Picks(3, 3, 3, 3);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i fg = _mm256_shuffle_epi8(Load(rendered + i), toRgba);
        const __m256i fgAlpha = _mm256_and_si256(fg, alpha);
        if (AllSet(_mm256_cmpeq_epi32(fgAlpha, alpha))) {
            Store(out + 4 * i, fg);
            continue;
        }
        const __m256i bg = Load(incoming + 4 * i);
        if (!AllSet(_mm256_cmpeq_epi32(_mm256_and_si256(bg, alpha), alpha))) {
            RowOverPlain(rendered + i, incoming + 4 * i, out + 4 * i, 8);
            continue;
        }
        if (AllSet(_mm256_cmpeq_epi32(fgAlpha, zero))) {
            Store(out + 4 * i, bg);
            continue;
        }
        // The halves unpack and pack back in the same order.
        const __m256i af = _mm256_shuffle_epi8(fg, alphas);
        const __m256i low =
            OverOpaque16(_mm256_unpacklo_epi8(fg, zero), _mm256_unpacklo_epi8(bg, zero),
                         _mm256_unpacklo_epi8(af, zero));
        const __m256i high =
            OverOpaque16(_mm256_unpackhi_epi8(fg, zero), _mm256_unpackhi_epi8(bg, zero),
                         _mm256_unpackhi_epi8(af, zero));
        Store(out + 4 * i, _mm256_or_si256(_mm256_packus_epi16(low, high), alpha));
    }
    RowOverPlain(rendered + i, incoming + 4 * i, out + 4 * i, pixels - i);
}

#undef MVS_ROW_TARGET

}  // namespace

RowCode RowCodeOfThisCpu() noexcept {
    return __builtin_cpu_supports("avx2") ? RowCode::Avx2 : RowCode::Plain;
}

void RowToHost(const std::uint8_t* rgba, Pixel8* host, std::size_t pixels, RowCode code) noexcept {
    if (code == RowCode::Avx2 && RowCodeOfThisCpu() == RowCode::Avx2) {
        RowToHostAvx2(rgba, host, pixels);
    } else {
        RowToHostPlain(rgba, host, pixels);
    }
}

void RowOver(const Pixel8* rendered, const std::uint8_t* incoming, std::uint8_t* out,
             std::size_t pixels, RowCode code) noexcept {
    if (code == RowCode::Avx2 && RowCodeOfThisCpu() == RowCode::Avx2) {
        RowOverAvx2(rendered, incoming, out, pixels);
    } else {
        RowOverPlain(rendered, incoming, out, pixels);
    }
}

}  // namespace mvs::frei0r
