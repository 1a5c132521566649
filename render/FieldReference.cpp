/*
 * Fills a float field from a gradient of either pixel depth: the four overloads differ only in
 * pixel type and in who names the instruction set, and share one row loop.
 */
#include "render/FieldReference.h"

#include "render/Field.h"

namespace mvs {
namespace {

template <typename Pixel>
void Fill(const WorldView<float>& field, const WorldView<const Pixel>& gradient,
          std::int32_t property, BlurIsa isa) noexcept {
    // Counts the field's rows, not the gradient's: with 5 field rows over 3 gradient rows, rows 3
    // and 4 are still written, as zeros.
    for (std::int32_t y = 0; y < field.height; ++y) {
        MeasureFieldRow(gradient, property, isa, y, field.Row(y), field.width);
    }
}

}  // namespace

void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property, BlurIsa isa) noexcept {
    Fill(field, gradient, property, isa);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property, BlurIsa isa) noexcept {
    Fill(field, gradient, property, isa);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property) noexcept {
    // Looked up once per call, so every row is measured on the same set.
    Fill(field, gradient, property, BlurIsaOfThisCpu());
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property) noexcept {
    Fill(field, gradient, property, BlurIsaOfThisCpu());
}

}  // namespace mvs
