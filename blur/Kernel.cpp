#include "blur/Kernel.h"

#include <cmath>

namespace mvs {

double BlurPassRadius(double radius) noexcept {
    if (radius > kMaxBlurRadius) {
        radius = kMaxBlurRadius;
    }
    // Written so that NaN, like zero and negatives, gives 0.
    return radius > 0.0 ? radius : 0.0;
}

std::int32_t BlurTaps(double radius) noexcept {
    // The same single-precision x as BuildBlurKernel, so the arrays sized
    // from this match the kernel it fills.
    const float x = static_cast<float>(radius) + 1.0f;
    const std::int32_t n = static_cast<std::int32_t>(std::floor(x)) + 1;
    return n - 1;
}

void BuildBlurKernel(float* w, float* s, float radius) noexcept {
    const float x = radius + 1.0f;
    const std::int32_t n = static_cast<std::int32_t>(std::floor(x)) + 1;
    const float reciprocal = 1.0f / x;
    w[0] = 1.0f;
    // T starts at half the centre weight: the two-sided kernel is
    // w[0] + 2 * (w[1] + ... + w[n]) = 2 * T.
    float total = 0.5f;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float c = (x - static_cast<float>(i)) * reciprocal;
        float weight = 0.0f;
        if (c >= 1.0f) {
            weight = 1.0f;
        } else if (c > 0.0f) {
            weight = (3.0f - (c + c)) * (c * c);
        }
        w[i] = weight;
        total += weight;
    }
    const float k = 0.5f / total;
    for (std::int32_t i = 0; i <= n; ++i) {
        w[i] *= k;
    }
    s[n] = w[n];
    for (std::int32_t j = n - 1; j >= 1; --j) {
        s[j] = s[j + 1] + w[j];
    }
}

float ConvolveClamped(std::int32_t i, std::int32_t count, const float* line, const float* w,
                      const float* s, std::int32_t taps) noexcept {
    float acc = line[i] * w[0];
    ForEachTap(i, count, w, s, taps,
               [&](float weight, std::int32_t position) { acc += weight * line[position]; });
    return acc;
}

}  // namespace mvs
