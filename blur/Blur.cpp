#include "blur/Blur.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "blur/ZeroedMemory.h"

namespace mvs {
namespace {

constexpr double kMaxRadius = 1000.0;

// One block from AllocateZeroed, given back when the pass leaves by any path.
class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t bytes) noexcept : block_(AllocateZeroed(bytes)) {}
    ~ZeroedBlock() { FreeZeroed(block_); }
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    float* Floats() const noexcept { return static_cast<float*>(block_); }

private:
    void* block_;
};

enum class Direction { Rows, Columns };

// The line a pass works on: count floats, the first at start, each next one
// step bytes further on (negative for bottom-up rows).
struct Line {
    std::byte* start;
    std::ptrdiff_t step;
    std::int32_t count;
};

void Store(const Line& line, std::int32_t i, float value) noexcept {
    std::memcpy(line.start + static_cast<std::ptrdiff_t>(i) * line.step, &value, sizeof(float));
}

// Elements begin..end - 1 of a line whose taps all stay inside it, so no
// edge substitution applies. Each element gets exactly ConvolveClamped's
// sequence of operations (centre, left near to far, right near to far);
// only the loops are turned round, tap outside and element inside, so that
// a chunk of neighbouring elements is summed side by side instead of one
// long chain of dependent additions per element.
void ConvolveInterior(const Line& line, const float* buffer, std::int32_t begin, std::int32_t end, const float* w,
                      std::int32_t taps) noexcept {
    constexpr std::int32_t kChunk = 256;
    float acc[kChunk];
    for (std::int32_t first = begin; first < end; first += kChunk) {
        const std::int32_t size = end - first < kChunk ? end - first : kChunk;
        const float* const centre = buffer + first;
        for (std::int32_t k = 0; k < size; ++k) {
            acc[k] = centre[k] * w[0];
        }
        for (std::int32_t j = 1; j <= taps; ++j) {
            const float weight = w[j];
            const float* const left = centre - j;
            for (std::int32_t k = 0; k < size; ++k) {
                acc[k] += weight * left[k];
            }
        }
        for (std::int32_t j = 1; j <= taps; ++j) {
            const float weight = w[j];
            const float* const right = centre + j;
            for (std::int32_t k = 0; k < size; ++k) {
                acc[k] += weight * right[k];
            }
        }
        for (std::int32_t k = 0; k < size; ++k) {
            Store(line, first + k, acc[k]);
        }
    }
}

void BlurLine(const Line& line, float* buffer, const float* w, const float* s, std::int32_t taps) noexcept {
    // The line is copied first so the convolution reads unblurred values
    // while the results are written back in place.
    for (std::int32_t i = 0; i < line.count; ++i) {
        std::memcpy(buffer + i, line.start + static_cast<std::ptrdiff_t>(i) * line.step, sizeof(float));
    }
    // Element i reaches the first element on its left side when i <= taps
    // and the last on its right when i + taps >= count - 1; only those take
    // the edge path.
    const std::int32_t interiorBegin = taps + 1 < line.count ? taps + 1 : line.count;
    const std::int32_t interiorEnd = line.count - taps - 1 > interiorBegin ? line.count - taps - 1 : interiorBegin;
    for (std::int32_t i = 0; i < interiorBegin; ++i) {
        Store(line, i, ConvolveClamped(i, line.count, buffer, w, s, taps));
    }
    ConvolveInterior(line, buffer, interiorBegin, interiorEnd, w, taps);
    for (std::int32_t i = interiorEnd; i < line.count; ++i) {
        Store(line, i, ConvolveClamped(i, line.count, buffer, w, s, taps));
    }
}

bool BlurPass(double radius, EffectWorld& field, Direction direction) noexcept {
    // The cap comes first so that +infinity blurs as 1000; the test is
    // written so that NaN, like zero and negatives, skips the pass.
    if (radius > kMaxRadius) {
        radius = kMaxRadius;
    }
    if (!(radius > 0.0)) {
        return true;
    }
    const std::int32_t width = field.width;
    const std::int32_t height = field.height;
    // A negative size would wrap the line buffer's size; nothing to blur
    // without pixel memory either.
    if (width < 0 || height < 0 || (field.data == nullptr && width > 0 && height > 0)) {
        return true;
    }

    const std::int32_t taps = BlurTaps(radius);
    const std::size_t kernelBytes = static_cast<std::size_t>(taps) * sizeof(float) + 8;
    const ZeroedBlock kernel(kernelBytes);
    if (kernel.Floats() == nullptr) {
        return true;
    }
    const ZeroedBlock suffix(kernelBytes);
    if (suffix.Floats() == nullptr) {
        return true;
    }
    BuildBlurKernel(kernel.Floats(), suffix.Floats(), static_cast<float>(radius));
    const std::int32_t longest = width > height ? width : height;
    const ZeroedBlock buffer(static_cast<std::size_t>(longest) * sizeof(float) + 8);
    if (buffer.Floats() == nullptr) {
        return true;
    }

    // An empty field has no line to walk, and may have no pixel memory to
    // form line addresses from; its pass still counts as done.
    if (width == 0 || height == 0) {
        return false;
    }
    auto* const data = static_cast<std::byte*>(field.data);
    const std::ptrdiff_t rowBytes = field.rowBytes;
    if (direction == Direction::Rows) {
        for (std::int32_t y = 0; y < height; ++y) {
            const Line row{data + static_cast<std::ptrdiff_t>(y) * rowBytes,
                           static_cast<std::ptrdiff_t>(sizeof(float)), width};
            BlurLine(row, buffer.Floats(), kernel.Floats(), suffix.Floats(), taps);
        }
    } else {
        // Columns step a whole number of floats: the stride shifted right by
        // two, which keeps its sign.
        const std::ptrdiff_t step = (rowBytes >> 2) * static_cast<std::ptrdiff_t>(sizeof(float));
        for (std::int32_t x = 0; x < width; ++x) {
            const Line column{data + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(float)),
                              step, height};
            BlurLine(column, buffer.Floats(), kernel.Floats(), suffix.Floats(), taps);
        }
    }
    return false;
}

}  // namespace

bool BlurField(double horizontalRadius, double verticalRadius, EffectWorld& field) noexcept {
    const bool rowsSkipped = BlurRows(horizontalRadius, field);
    const bool columnsSkipped = BlurColumns(verticalRadius, field);
    return rowsSkipped || columnsSkipped;
}

bool BlurRows(double radius, EffectWorld& field) noexcept {
    return BlurPass(radius, field, Direction::Rows);
}

bool BlurColumns(double radius, EffectWorld& field) noexcept {
    return BlurPass(radius, field, Direction::Columns);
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

float ConvolveClamped(std::int32_t i, std::int32_t count, const float* line, const float* w, const float* s,
                      std::int32_t taps) noexcept {
    // Fixed order: centre, left taps near to far, right taps near to far.
    // Once a side reaches the edge element, that element stands in for every
    // remaining tap, so the suffix sum s[j] replaces them in one product and
    // the loop needs no clamping.
    float acc = line[i] * w[0];
    std::int32_t position = i == 0 ? 0 : i - 1;
    for (std::int32_t j = 1; j <= taps; ++j) {
        if (position == 0) {
            acc += s[j] * line[0];
            break;
        }
        acc += w[j] * line[position];
        --position;
    }
    const std::int32_t last = count - 1;
    position = i == last ? last : i + 1;
    for (std::int32_t j = 1; j <= taps; ++j) {
        if (position == last) {
            acc += s[j] * line[last];
            break;
        }
        acc += w[j] * line[position];
        ++position;
    }
    return acc;
}

}  // namespace mvs
