/*
 * Blurs a field in place one line at a time, rows first and then columns, as a plain standard for
 * the faster passes. Both directions share Pass, which differs only in the byte steps between
 * lines and between elements. A true result means a pass was skipped, and that pass then left the
 * field untouched.
 */
#include "blur/Reference.h"

#include <cstddef>
#include <cstring>

#include "blur/Kernel.h"
#include "blur/ZeroedMemory.h"

namespace mvs {
namespace {

// One block from AllocateZeroed, given back when the pass leaves by any path.
struct ZeroedFloats {
    // floats is null when the allocation fails, so test it before use.
    explicit ZeroedFloats(std::size_t bytes) noexcept
        : floats(static_cast<float*>(AllocateZeroed(bytes))) {}
    ~ZeroedFloats() { FreeZeroed(floats); }
    // A copy would free the same block twice.
    ZeroedFloats(const ZeroedFloats&) = delete;
    ZeroedFloats& operator=(const ZeroedFloats&) = delete;

    float* floats;
};

bool Pass(double radius, const WorldView<float>& field, bool columns) noexcept {
    radius = BlurPassRadius(radius);
    if (radius == 0.0) {
        return true;
    }
    const std::int32_t width = field.width;
    const std::int32_t height = field.height;
    if (width < 0 || height < 0 || (field.data == nullptr && width > 0 && height > 0)) {
        return true;
    }
    const std::int32_t taps = BlurTaps(radius);
    // Room for taps + 2 floats, as in PlanStage: 5 taps take 28 bytes, or 7 floats.
    const std::size_t kernelBytes = static_cast<std::size_t>(taps) * sizeof(float) + 8;
    const ZeroedFloats w(kernelBytes);
    if (w.floats == nullptr) {
        return true;
    }
    const ZeroedFloats s(kernelBytes);
    if (s.floats == nullptr) {
        return true;
    }
    BuildBlurKernel(w.floats, s.floats, static_cast<float>(radius));
    const std::int32_t longest = width > height ? width : height;
    const ZeroedFloats line(static_cast<std::size_t>(longest) * sizeof(float) + 8);
    if (line.floats == nullptr) {
        return true;
    }
    // Tested after the allocations, so an empty field counts as blurred unless memory ran out.
    if (width == 0 || height == 0) {
        return false;
    }
    // Rows step one float; columns a whole number of floats, the stride
    // shifted right by two, which keeps its sign.
    const std::ptrdiff_t rowStep = static_cast<std::ptrdiff_t>(field.rowBytes);
    // A rowBytes of 4098 steps columns by 4096 bytes, while rows still start 4098 apart.
    const std::ptrdiff_t columnStep = static_cast<std::ptrdiff_t>(field.rowBytes >> 2) * 4;
    const std::int32_t lines = columns ? width : height;
    const std::int32_t count = columns ? height : width;
    const std::ptrdiff_t lineStep = columns ? 4 : rowStep;
    const std::ptrdiff_t elementStep = columns ? columnStep : 4;
    for (std::int32_t l = 0; l < lines; ++l) {
        std::byte* const start = field.data + static_cast<std::ptrdiff_t>(l) * lineStep;
        for (std::int32_t i = 0; i < count; ++i) {
            // Copied bytewise, since a row's start need not be aligned for a float.
            std::memcpy(line.floats + i, start + static_cast<std::ptrdiff_t>(i) * elementStep,
                        sizeof(float));
        }
        // Starts only once the whole line is copied; otherwise later elements would read
        // neighbours that are already blurred.
        for (std::int32_t i = 0; i < count; ++i) {
            const float value = ConvolveClamped(i, count, line.floats, w.floats, s.floats, taps);
            std::memcpy(start + static_cast<std::ptrdiff_t>(i) * elementStep, &value, sizeof value);
        }
    }
    return false;
}

}  // namespace

bool ReferenceBlurField(double horizontalRadius, double verticalRadius,
                        const WorldView<float>& field) noexcept {
    // Kept in two variables so that a skipped rows pass does not short-circuit the columns pass.
    const bool rowsSkipped = ReferenceBlurRows(horizontalRadius, field);
    const bool columnsSkipped = ReferenceBlurColumns(verticalRadius, field);
    return rowsSkipped || columnsSkipped;
}

bool ReferenceBlurRows(double radius, const WorldView<float>& field) noexcept {
    return Pass(radius, field, false);
}

bool ReferenceBlurColumns(double radius, const WorldView<float>& field) noexcept {
    return Pass(radius, field, true);
}

}  // namespace mvs
