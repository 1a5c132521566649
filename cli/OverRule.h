#pragma once
// The integer rule of a straight-alpha over, on rows of R, G, B, A of 8 or
// 16 bits, free of any image library so a plug-in inside another editor
// composites exactly as the tool does without loading one.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mvs::cli {

// fg over bg into out, `pixels` pixels each, rounded once: with
// A = af × max + ab × (max − af), alpha = A / max and
// colour = (cf × af × max + cb × ab × (max − af)) / A. out may be bg.
template <class T>
void OverPixels(const T* fg, const T* bg, T* out, std::size_t pixels) {
    constexpr std::uint64_t max = sizeof(T) == 1 ? 255u : 65535u;
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        const std::uint64_t af = fg[i + 3], ab = bg[i + 3];
        // Most pixels of a wipe are whole or gone: the rule gives them exactly.
        if (af == max || (af == 0 && ab != 0)) {
            std::memmove(out + i, af == max ? fg + i : bg + i, 4 * sizeof(T));
            continue;
        }
        const std::uint64_t weight = ab * (max - af);
        const std::uint64_t area = af * max + weight;
        const T alpha = static_cast<T>((area + max / 2) / max);
        for (std::size_t c = 0; c < 3; ++c) {
            out[i + c] =
                area == 0
                    ? T{0}
                    : static_cast<T>((fg[i + c] * af * max + bg[i + c] * weight + area / 2) / area);
        }
        out[i + 3] = alpha;
    }
}

}  // namespace mvs::cli
