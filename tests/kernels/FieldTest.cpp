// The property field's fill: every field element is the measure of the
// gradient pixel at its position where both worlds have one, and 0 where
// only the field does, under every stride, in both depths.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/PixelTraits.h"
#include "host/WorldView.h"
#include "render/FieldReference.h"
#include "render/Measures.h"
#include "tests/support/StridedWorld.h"

namespace mvs {
namespace {

using test::Layout;
using test::StridedWorld;

// Runs FillField on small worlds and compares the elements it leaves, one by one and exactly, with
// MeasureProperty of the matching gradient pixel or with 0. The first test crosses the size table
// with the layouts on both sides, the second hands over gradient views that describe no pixels,
// and the third varies property and instruction set over one larger gradient. Each call gets a
// newly built field, so no result carries over from an earlier fill. The typed suite repeats all
// of this for Pixel8 and Pixel16.
struct SizeCase {
    const char* name;
    std::int32_t fieldWidth, fieldHeight;
    std::int32_t gradientWidth, gradientHeight;
};

// Either side is the larger one in some row, and Crossed mixes both: a 6x2 field over a 3x4
// gradient overlaps in 3x2, so columns 3 to 5 must be 0 and gradient rows 2 and 3 go unused.
const SizeCase kSizes[] = {
    {"SameSize", 5, 3, 5, 3},       {"FieldWider", 6, 3, 4, 3}, {"FieldTaller", 4, 5, 4, 2},
    {"GradientLarger", 3, 2, 6, 4}, {"Crossed", 6, 2, 3, 4},
};

constexpr Layout kLayouts[] = {Layout::Packed, Layout::Padded, Layout::BottomUp};

// Gives each position its own red, so a fill that reads a neighbour or the wrong row shows up. The
// row factor 7 exceeds the widest gradient in kSizes (6), which keeps rows from sharing values; a
// wider case needs a larger factor. At (2, 1) red is kMax * 10 / 64, 39 in 8 bits. The largest
// case reaches 27 / 64, so red stays above 0 and below kMax.
template <typename Pixel>
Pixel GradientAt(std::int32_t x, std::int32_t y) {
    using C = typename PixelTraits<Pixel>::Channel;
    constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    return Pixel{static_cast<C>(kMax), static_cast<C>(kMax * (1 + x + 7 * y) / 64),
                 static_cast<C>(kMax / 3), static_cast<C>(kMax / 5)};
}

template <typename Pixel>
class FieldFillTest : public testing::Test {};

using Depths = testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(FieldFillTest, Depths);

TYPED_TEST(FieldFillTest, MeasuresTheOverlapAndZeroesTheRest) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    // NaN equals nothing, itself included, so an element the fill skips fails the comparison even
    // where 0 is expected.
    constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
    // Read off the gradient, this poison measures 1: no expected value is.
    const Pixel poison{static_cast<typename PixelTraits<Pixel>::Channel>(kMax),
                       static_cast<typename PixelTraits<Pixel>::Channel>(kMax), 0, 0};
    for (const SizeCase& c : kSizes) {
        for (const Layout fieldLayout : kLayouts) {
            for (const Layout gradientLayout : kLayouts) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", layouts " << static_cast<int>(fieldLayout) << "/"
                             << static_cast<int>(gradientLayout));
                StridedWorld<float> field(c.fieldWidth, c.fieldHeight, fieldLayout, kUnset);
                // The constructor's value is the poison around the elements; the elements
                // themselves are set here.
                field.Fill(kUnset);
                StridedWorld<Pixel> gradient(c.gradientWidth, c.gradientHeight, gradientLayout,
                                             poison);
                for (std::int32_t y = 0; y < c.gradientHeight; ++y) {
                    for (std::int32_t x = 0; x < c.gradientWidth; ++x) {
                        gradient.Set(x, y, GradientAt<Pixel>(x, y));
                    }
                }
                FillField(WorldView<float>::Of(field.World()),
                          WorldView<const Pixel>::Of(gradient.World()), PropertyRed);
                for (std::int32_t y = 0; y < c.fieldHeight; ++y) {
                    for (std::int32_t x = 0; x < c.fieldWidth; ++x) {
                        // Both coordinates start at 0, so only the upper bounds need testing.
                        const bool both = x < c.gradientWidth && y < c.gradientHeight;
                        const float expected =
                            both ? MeasureProperty(GradientAt<Pixel>(x, y), PropertyRed) : 0.0f;
                        // A failed ASSERT returns from the whole test, so only the first mismatch
                        // is reported, with the trace naming its case.
                        ASSERT_EQ(field.Get(x, y), expected) << "at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A gradient the host lent without pixels (no memory, no width, negative
// sizes) is read nowhere, not even to form a row's address: the field is 0.
TYPED_TEST(FieldFillTest, AGradientWithoutPixelsLeavesTheFieldZero) {
    using Pixel = TypeParam;
    StridedWorld<Pixel> memory(4, 3, Layout::Padded, Pixel{});
    struct Case {
        const char* name;
        bool withMemory;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"no memory", false, 4, 3},       {"no memory, no width", false, 0, 3},
        {"no width", true, 0, 3},         {"negative width", true, -4, 3},
        {"negative height", true, 4, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 1, so a 0 can only come from a write by the fill, not from an early return
        // that leaves the field alone.
        StridedWorld<float> field(4, 3, Layout::BottomUp, 1.0f);
        field.Fill(1.0f);
        // Starts from a valid view and overrides only data and sizes; whatever else the view holds
        // still describes the real memory.
        WorldView<const Pixel> gradient = WorldView<const Pixel>::Of(memory.World());
        gradient.data = c.withMemory ? gradient.data : nullptr;
        gradient.width = c.width;
        gradient.height = c.height;
        FillField(WorldView<float>::Of(field.World()), gradient, PropertyRed);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < 4; ++x) {
                ASSERT_EQ(field.Get(x, y), 0.0f) << "at " << x << ", " << y;
            }
        }
    }
}

// Every property, and values no popup gives, fills the field with exactly
// what the property function measures of each pixel, on either instruction
// set.
TYPED_TEST(FieldFillTest, EveryPropertyMeasuresAsThePropertyFunction) {
    using Pixel = TypeParam;
    using C = typename PixelTraits<Pixel>::Channel;
    constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    // Rows long enough for the widest vectors' loop, with a tail.
    constexpr std::int32_t kWidth = 37, kHeight = 9;
    // 37 is no multiple of 4, 8 or 16, the floats per vector of the three instruction sets: it
    // leaves 1, 5 and 5 over.
    StridedWorld<Pixel> gradient(kWidth, kHeight, Layout::Padded);
    // The remainder by kMax + 1 keeps channels within 0 to kMax. At (3, 2) in 8 bits alpha is 255
    // - 17 = 238, red 291 % 256 = 35, green 265 % 256 = 9 and blue 366 % 256 = 110.
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // Ties, greys and extremes turn up among the cycling channels.
            gradient.Set(x, y,
                         Pixel{static_cast<C>(kMax - (x * 5 + y) % (kMax + 1)),
                               static_cast<C>((x * 97) % (kMax + 1)),
                               static_cast<C>((y * 131 + x) % (kMax + 1)),
                               static_cast<C>((x * y * 61) % (kMax + 1))});
        }
    }
    for (const BlurIsa isa : {BlurIsa::Sse2, BlurIsa::Avx2, BlurIsa::Avx512}) {
        // Running instructions the processor lacks would end the test program, so such a set is
        // passed over and goes unchecked on that machine.
        if (!BlurIsaRuns(isa)) {
            continue;
        }
        for (const std::int32_t property : {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, -1}) {
            SCOPED_TRACE(testing::Message()
                         << "property " << property << ", isa " << static_cast<int>(isa));
            StridedWorld<float> field(kWidth, kHeight, Layout::BottomUp);
            FillField(WorldView<float>::Of(field.World()),
                      WorldView<const Pixel>::Of(gradient.World()), property, isa);
            for (std::int32_t y = 0; y < kHeight; ++y) {
                for (std::int32_t x = 0; x < kWidth; ++x) {
                    // Equality is exact, with no tolerance: a vector path that rounds differently
                    // from MeasureProperty fails here. For 0, 9 and -1 this asks only that both
                    // agree, whatever the value.
                    ASSERT_EQ(field.Get(x, y), MeasureProperty(gradient.Get(x, y), property))
                        << "at " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvs
