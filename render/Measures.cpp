/*
 * Chooses a pixel's measure at run time: WithProperty turns the popup number into a compile-time
 * constant, and the generic lambda passes it to MeasureAs.
 */
#include "render/Measures.h"

namespace mvs {
namespace {

template <typename Pixel>
float Measure(const Pixel& pixel, std::int32_t property) noexcept {
    return WithProperty(property, [&pixel](auto p) { return MeasureAs<p()>(pixel); });
}

}  // namespace

float Property16(const Pixel16& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

float Property8(const Pixel8& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

}  // namespace mvs
