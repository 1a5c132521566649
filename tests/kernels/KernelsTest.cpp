// The wipe kernels: the window rule on values placed exactly through a
// one-pixel property field, then where each kernel takes its value from,
// including pixels the iteration visits outside a smaller source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "host/PixelTraits.h"
#include "render/Kernels.h"
#include "render/Measures.h"
#include "render/Reference.h"
#include "tests/support/StridedWorld.h"

namespace mvs {
namespace {

using test::Layout;
using test::StridedWorld;

// The kernels of one depth, as the driver picks them.
template <typename Pixel>
constexpr auto kField = KernelFor<Pixel>(KernelSource::Field);
template <typename Pixel>
constexpr auto kWorld = KernelFor<Pixel>(KernelSource::World);
template <typename Pixel>
constexpr auto kInput = KernelFor<Pixel>(KernelSource::Input);

template <typename Pixel>
Pixel MakePixel(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
    using C = typename PixelTraits<Pixel>::Channel;
    return Pixel{static_cast<C>(a), static_cast<C>(r), static_cast<C>(g), static_cast<C>(b)};
}

template <typename Pixel>
void ExpectPixel(const Pixel& actual, const Pixel& expected) {
    EXPECT_EQ(actual.alpha, expected.alpha);
    EXPECT_EQ(actual.red, expected.red);
    EXPECT_EQ(actual.green, expected.green);
    EXPECT_EQ(actual.blue, expected.blue);
}

WipeWindow Window(float lo, float hi) {
    return WipeWindow{PropertyRed, 0, lo, hi, 1.0f / ((hi - lo) + 0.001f), nullptr};
}

// ---------------------------------------------------------------------------
// Window rule

enum class Outcome {
    AlphaOnly,  // alpha 0 written, colours of the output untouched
    Copied,     // input copied, alpha as expected
};

struct WindowCase {
    const char* name;
    WipeWindow window;
    float v;
    std::int32_t inAlpha8, inAlpha16;
    Outcome outcome;
    std::int32_t alpha8, alpha16;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const WindowCase kWindowCases[] = {
    {"BelowLo", Window(0.3f, 0.5f), 0.2f, 255, 32768, Outcome::AlphaOnly, 0, 0},
    {"BelowLoOfClearPixel", Window(0.3f, 0.5f), 0.2f, 0, 0, Outcome::AlphaOnly, 0, 0},
    {"AboveHi", Window(0.3f, 0.5f), 0.6f, 200, 20000, Outcome::Copied, 200, 20000},
    // Strict comparisons: lo and hi themselves fall inside the window.
    {"AtLo", Window(0.3f, 0.5f), 0.3f, 255, 32768, Outcome::Copied, 0, 0},
    {"AtHiKeepsNinetyNinePercent", Window(0.4f, 0.5f), 0.5f, 255, 32768, Outcome::Copied, 252,
     32443},
    {"LoEqualsHiAtValue", Window(0.5f, 0.5f), 0.5f, 255, 32768, Outcome::Copied, 0, 0},
    {"LoEqualsHiJustAbove", Window(0.5f, 0.5f), 0.50000006f, 255, 32768, Outcome::Copied, 255,
     32768},
    // Inversion comes before the comparisons.
    {"InvertedBright",
     {PropertyRed, 1, 0.3f, 0.5f, 1.0f / 0.201f, nullptr},
     0.9f,
     255,
     32768,
     Outcome::AlphaOnly,
     0,
     0},
    {"InvertedDark",
     {PropertyRed, 7, 0.3f, 0.5f, 1.0f / 0.201f, nullptr},
     0.1f,
     255,
     32768,
     Outcome::Copied,
     255,
     32768},
    {"HalfAlphaMidWindowQuarter", Window(0.25f, 0.75f), 0.5f, 128, 16384, Outcome::Copied, 63,
     8175},
    // a = input alpha * t is truncated, and saturates at the channel max.
    {"Truncates254Point9",
     {PropertyRed, 0, 0.0f, 2.0f, 1.0f, nullptr},
     0.99960786f,
     255,
     32768,
     Outcome::Copied,
     254,
     32755},
    {"TruncatesBelowMax",
     {PropertyRed, 0, 0.0f, 2.0f, 1.0f, nullptr},
     0.99999696f,
     255,
     32768,
     Outcome::Copied,
     254,
     32767},
    {"ReachesMax",
     {PropertyRed, 0, 0.0f, 2.0f, 1.0f, nullptr},
     1.0f,
     255,
     32768,
     Outcome::Copied,
     255,
     32768},
    {"BeyondMaxSaturates",
     {PropertyRed, 0, 0.0f, 2.0f, 2.0f, nullptr},
     1.0f,
     255,
     32768,
     Outcome::Copied,
     255,
     32768},
    // A NaN value compares false both ways; its share must land at 0, not
    // at an undefined conversion.
    {"NaNValueEndsTransparent", Window(0.3f, 0.5f), kNaN, 255, 32768, Outcome::Copied, 0, 0},
};

template <typename Pixel>
void CheckWindowCase(const WindowCase& c, std::int32_t inAlpha, std::int32_t expectedAlpha) {
    StridedWorld<float> field(1, 1, Layout::Packed);
    field.Set(0, 0, c.v);
    WipeWindow window = c.window;
    window.source = &field.World();
    Pixel in = MakePixel<Pixel>(inAlpha, 11, 22, 33);
    const Pixel before = MakePixel<Pixel>(99, 44, 55, 66);
    Pixel out = before;
    EXPECT_EQ(kField<Pixel>(&window, 0, 0, &in, &out), ErrNone);
    if (c.outcome == Outcome::AlphaOnly) {
        ExpectPixel(out, MakePixel<Pixel>(0, 44, 55, 66));
    } else {
        ExpectPixel(out, MakePixel<Pixel>(expectedAlpha, 11, 22, 33));
    }
}

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowRuleTest : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowRuleTest, EightBit) {
    CheckWindowCase<Pixel8>(GetParam(), GetParam().inAlpha8, GetParam().alpha8);
}

TEST_P(WindowRuleTest, SixteenBit) {
    CheckWindowCase<Pixel16>(GetParam(), GetParam().inAlpha16, GetParam().alpha16);
}

INSTANTIATE_TEST_SUITE_P(Values, WindowRuleTest, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCase>& tested) {
                             return std::string(tested.param.name);
                         });

// The kernel may be handed the same pixel as input and output.
TEST(WindowRule, InputAndOutputMayBeTheSamePixel) {
    StridedWorld<float> field(1, 1, Layout::Packed);
    field.Set(0, 0, 0.5f);
    WipeWindow window = Window(0.25f, 0.75f);
    window.source = &field.World();
    Pixel8 pixel{128, 11, 22, 33};
    FieldKernel8(&window, 0, 0, &pixel, &pixel);
    ExpectPixel(pixel, Pixel8{63, 11, 22, 33});
}

// ---------------------------------------------------------------------------
// Where v comes from

template <typename Pixel>
class SourceTest : public testing::Test {
protected:
    using Traits = PixelTraits<Pixel>;
    static constexpr std::int32_t kWidth = 3;
    static constexpr std::int32_t kHeight = 2;
    // The iteration walks an output larger than the source by this margin.
    static constexpr std::int32_t kMargin = 2;

    // Poison around the source measures inside the window: a read off the
    // source gives a partial alpha, neither of the two outcomes expected.
    static Pixel MidWindowPixel() { return MakePixel<Pixel>(Traits::kMax, Traits::kMax / 2, 0, 0); }

    // Runs kernel at every (x, y) of the enlarged output and expects the
    // input copied whole (v above the window) only at the bright position,
    // and elsewhere only alpha cleared (v below it, 0 outside the source).
    template <typename Kernel>
    void ExpectCopiedOnlyAt(Kernel kernel, WipeWindow window, std::int32_t brightX,
                            std::int32_t brightY) {
        const Pixel input = MakePixel<Pixel>(Traits::kMax, 1, 2, 3);
        for (std::int32_t y = -kMargin; y < kHeight + kMargin; ++y) {
            for (std::int32_t x = -kMargin; x < kWidth + kMargin; ++x) {
                Pixel in = input;
                Pixel out = MakePixel<Pixel>(7, 8, 9, 10);
                kernel(&window, x, y, &in, &out);
                const bool copied = out.alpha == input.alpha && out.red == input.red;
                const bool cleared = out.alpha == 0 && out.red == 8;
                const bool bright = x == brightX && y == brightY;
                EXPECT_TRUE(bright ? copied : cleared) << "at " << x << ", " << y;
            }
        }
    }
};

using Depths = testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(SourceTest, Depths);

constexpr Layout kLayouts[] = {Layout::Packed, Layout::Padded, Layout::BottomUp};
constexpr float kMidWindow = 0.5f;

// Each source position in turn holds the one bright value: the kernel must
// find it exactly there, under every stride, and read nothing off the source
// (the output walked is larger by kMargin on every side).
TYPED_TEST(SourceTest, FieldKernelReadsTheFloatAtItsPosition) {
    for (const Layout layout : kLayouts) {
        for (std::int32_t by = 0; by < this->kHeight; ++by) {
            for (std::int32_t bx = 0; bx < this->kWidth; ++bx) {
                StridedWorld<float> field(this->kWidth, this->kHeight, layout, kMidWindow);
                field.Fill(0.0f);
                field.Set(bx, by, 1.0f);
                WipeWindow window = Window(0.4f, 0.6f);
                window.source = &field.World();
                this->ExpectCopiedOnlyAt(kField<TypeParam>, window, bx, by);
            }
        }
    }
}

TYPED_TEST(SourceTest, WorldKernelMeasuresTheSourcePixelAtItsPosition) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = TestFixture::Traits::kMax;
    for (const Layout layout : kLayouts) {
        for (std::int32_t by = 0; by < this->kHeight; ++by) {
            for (std::int32_t bx = 0; bx < this->kWidth; ++bx) {
                StridedWorld<Pixel> source(this->kWidth, this->kHeight, layout,
                                           this->MidWindowPixel());
                // Green and blue are bright everywhere: only a kernel that
                // measures the chosen property (red) sees the one pixel.
                source.Fill(MakePixel<Pixel>(kMax, 0, kMax, kMax));
                source.Set(bx, by, MakePixel<Pixel>(kMax, kMax, kMax, kMax));
                WipeWindow window = Window(0.4f, 0.6f);
                window.source = &source.World();
                this->ExpectCopiedOnlyAt(kWorld<TypeParam>, window, bx, by);
            }
        }
    }
}

// Outside the source the value is 0, not "no value": inverted it becomes 1
// and keeps the pixel whole. Source and poison around it are all bright, so
// any read would clear alpha instead.
TYPED_TEST(SourceTest, OutsideTheSourceMeasuresZeroBeforeInversion) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = TestFixture::Traits::kMax;
    const Pixel bright = MakePixel<Pixel>(kMax, kMax, kMax, kMax);
    StridedWorld<float> field(1, 1, Layout::Packed, 1.0f);
    field.Set(0, 0, 1.0f);
    StridedWorld<Pixel> world(1, 1, Layout::Packed, bright);
    world.Set(0, 0, bright);
    EffectWorld noPixels{};
    noPixels.width = 4;
    noPixels.height = 4;
    noPixels.rowBytes = 64;
    const Pixel input = MakePixel<Pixel>(kMax, 1, 2, 3);
    struct Probe {
        const char* kernel;
        const EffectWorld* source;
        ErrorCode (*fn)(void*, std::int32_t, std::int32_t, Pixel*, Pixel*) noexcept;
    };
    const Probe probes[] = {{"field", &field.World(), kField<TypeParam>},
                            {"world", &world.World(), kWorld<TypeParam>},
                            {"field, no source", nullptr, kField<TypeParam>},
                            {"world, no source", nullptr, kWorld<TypeParam>},
                            {"field, no pixels", &noPixels, kField<TypeParam>},
                            {"world, no pixels", &noPixels, kWorld<TypeParam>}};
    const std::int32_t outside[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1000, 1000}};
    for (const Probe& probe : probes) {
        for (const auto& at : outside) {
            WipeWindow window{PropertyRed, 1, 0.4f, 0.6f, 1.0f / 0.201f, probe.source};
            Pixel in = input;
            Pixel out = MakePixel<Pixel>(7, 8, 9, 10);
            probe.fn(&window, at[0], at[1], &in, &out);
            SCOPED_TRACE(testing::Message() << probe.kernel << " at " << at[0] << ", " << at[1]);
            ExpectPixel(out, input);
        }
    }
}

TYPED_TEST(SourceTest, InputKernelMeasuresTheInputPixel) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = TestFixture::Traits::kMax;
    // A source that would say the opposite, to show it is not read.
    StridedWorld<Pixel> source(1, 1, Layout::Packed);
    source.Set(0, 0, MakePixel<Pixel>(kMax, kMax, kMax, kMax));
    WipeWindow window{PropertyBlue, 0, 0.4f, 0.6f, 1.0f / 0.201f, &source.World()};

    Pixel bright = MakePixel<Pixel>(kMax, 0, 0, kMax);
    Pixel out = MakePixel<Pixel>(7, 8, 9, 10);
    EXPECT_EQ(kInput<TypeParam>(&window, 0, 0, &bright, &out), ErrNone);
    ExpectPixel(out, bright);

    Pixel dark = MakePixel<Pixel>(kMax, kMax, kMax, 0);
    out = MakePixel<Pixel>(7, 8, 9, 10);
    kInput<TypeParam>(&window, 0, 0, &dark, &out);
    ExpectPixel(out, MakePixel<Pixel>(0, 8, 9, 10));
}

// With lo 0, hi 2 and scale 1 the output alpha is trunc(alpha * v): both
// measuring kernels must arrive at the measure of the same pixel for every
// property, the world kernel from the source and the input kernel from in.
TYPED_TEST(SourceTest, WorldAndInputKernelsCarryTheMeasure) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = TestFixture::Traits::kMax;
    const Pixel pixel = MakePixel<Pixel>(kMax, kMax / 5, kMax * 3 / 4, kMax / 9);
    StridedWorld<Pixel> source(1, 1, Layout::Packed);
    source.Set(0, 0, pixel);
    for (std::int32_t property = PropertyRed; property <= PropertySaturation; ++property) {
        SCOPED_TRACE(property);
        WipeWindow window{property, 0, 0.0f, 2.0f, 1.0f, &source.World()};
        const float v = MeasureProperty(pixel, property);
        const Pixel expected =
            MakePixel<Pixel>(static_cast<std::int32_t>(static_cast<float>(kMax) * v), pixel.red,
                             pixel.green, pixel.blue);
        Pixel in = pixel;
        Pixel out{};
        kWorld<TypeParam>(&window, 0, 0, &in, &out);
        ExpectPixel(out, expected);
        out = Pixel{};
        kInput<TypeParam>(&window, 0, 0, &in, &out);
        ExpectPixel(out, expected);
    }
}

}  // namespace
}  // namespace mvs
