// The kernels picked once per render against the plain kernels they stand
// for: for every depth, source, property (valid or not), source geometry and
// stride, over windows placed on the measured values themselves, inverted,
// and fed NaN and infinities, both must leave the same bytes in every
// output pixel the iteration visits. And the choice to skip the bounds test
// is only ever made for a source that has every visited element.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/PixelTraits.h"
#include "host/WorldView.h"
#include "render/Kernels.h"
#include "render/Measures.h"
#include "render/Reference.h"
#include "tests/support/StridedWorld.h"

namespace mvs {
namespace {

using test::Layout;
using test::StridedWorld;

// ---------------------------------------------------------------------------
// When a source covers the output

struct CoverCase {
    const char* name;
    bool hasSource;
    bool hasData;
    std::int32_t sourceWidth, sourceHeight;
    std::int32_t outputWidth, outputHeight;
    bool covers;
};

const CoverCase kCoverCases[] = {
    {"SameSize", true, true, 8, 5, 8, 5, true},
    {"Larger", true, true, 9, 6, 8, 5, true},
    {"OneColumnShort", true, true, 7, 5, 8, 5, false},
    {"OneRowShort", true, true, 8, 4, 8, 5, false},
    {"WiderButShorter", true, true, 20, 4, 8, 5, false},
    {"NoPixelMemory", true, false, 8, 5, 8, 5, false},
    {"NoSource", false, false, 0, 0, 8, 5, false},
    {"EmptyOutput", true, true, 0, 0, 0, 0, true},
};

class SourceCoversTest : public testing::TestWithParam<CoverCase> {};

TEST_P(SourceCoversTest, OnlyWhenEveryVisitedElementExists) {
    const CoverCase& c = GetParam();
    float element = 0.0f;
    EffectWorld source{};
    source.data = c.hasData ? &element : nullptr;
    source.width = c.sourceWidth;
    source.height = c.sourceHeight;
    EffectWorld output{};
    output.width = c.outputWidth;
    output.height = c.outputHeight;
    EXPECT_EQ(SourceCovers(c.hasSource ? &source : nullptr, output), c.covers);
}

INSTANTIATE_TEST_SUITE_P(Geometry, SourceCoversTest, testing::ValuesIn(kCoverCases),
                         [](const testing::TestParamInfo<CoverCase>& tested) {
                             return std::string(tested.param.name);
                         });

// ---------------------------------------------------------------------------
// Picked kernels give the plain kernels' bytes

// Large enough that every pool pixel and field value lands somewhere.
constexpr std::int32_t kOutputWidth = 11;
constexpr std::int32_t kOutputHeight = 8;

enum class Geometry { SameSize, Larger, Narrower, Shorter, NoPixels, NoSource };

struct GeometryCase {
    const char* name;
    Geometry geometry;
    std::int32_t width, height;
};

const GeometryCase kGeometries[] = {
    {"same size", Geometry::SameSize, kOutputWidth, kOutputHeight},
    {"larger", Geometry::Larger, kOutputWidth + 3, kOutputHeight + 2},
    {"narrower", Geometry::Narrower, kOutputWidth - 2, kOutputHeight},
    {"shorter", Geometry::Shorter, kOutputWidth, kOutputHeight - 1},
    {"no pixel memory", Geometry::NoPixels, kOutputWidth, kOutputHeight},
    {"no source", Geometry::NoSource, 0, 0},
};

constexpr Layout kLayouts[] = {Layout::Packed, Layout::Padded, Layout::BottomUp};

// Every popup value, and values no popup gives, which measure 0.
constexpr std::int32_t kProperties[] = {PropertyRed,
                                        PropertyGreen,
                                        PropertyBlue,
                                        PropertyAlpha,
                                        PropertyLuminance,
                                        PropertyLightness,
                                        PropertyHue,
                                        PropertySaturation,
                                        0,
                                        9,
                                        -1,
                                        1000};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename Pixel>
Pixel MakePixel(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
    using C = typename PixelTraits<Pixel>::Channel;
    return Pixel{static_cast<C>(a), static_cast<C>(r), static_cast<C>(g), static_cast<C>(b)};
}

// Pixels that reach every branch of the measures (ties, greys, extremes,
// channels beyond the maximum a 16-bit world may still hold), then random
// ones.
template <typename Pixel>
std::vector<Pixel> PixelPool() {
    constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    constexpr std::int32_t kTop = PixelTraits<Pixel>::kDeep ? 65535 : 255;
    std::vector<Pixel> pool = {
        MakePixel<Pixel>(0, 0, 0, 0),
        MakePixel<Pixel>(kMax, kMax, kMax, kMax),
        MakePixel<Pixel>(0, kMax, kMax, kMax),
        MakePixel<Pixel>(kMax, kMax / 2, kMax / 2, kMax / 2),
        MakePixel<Pixel>(kMax, kMax, 0, kMax),
        MakePixel<Pixel>(kMax, kMax, kMax, 0),
        MakePixel<Pixel>(kMax, kMax, 0, 0),
        MakePixel<Pixel>(kMax, 0, kMax, 0),
        MakePixel<Pixel>(kMax, 0, 0, kMax),
        MakePixel<Pixel>(kMax / 2, kMax / 25, kMax * 4 / 5, kMax / 8),
        MakePixel<Pixel>(kMax, kMax * 4 / 5, 1, 2),
        MakePixel<Pixel>(kTop, kTop, kTop, kTop),
        MakePixel<Pixel>(kTop, kTop, 0, 1),
    };
    std::mt19937 random(20261223);
    std::uniform_int_distribution<std::int32_t> channel(0, kMax);
    while (pool.size() < 61) {
        pool.push_back(
            MakePixel<Pixel>(channel(random), channel(random), channel(random), channel(random)));
    }
    return pool;
}

// Field values: the window's own edges and their neighbours are added per
// window; these are the values no measure gives.
std::vector<float> FieldValues(const WipeWindow& window) {
    std::vector<float> values = {kNaN,
                                 -kNaN,
                                 kInf,
                                 -kInf,
                                 -0.0f,
                                 0.0f,
                                 1.0f,
                                 0.5f,
                                 -0.25f,
                                 1.5f,
                                 std::numeric_limits<float>::denorm_min(),
                                 0.99960786f};
    for (const float edge : {window.lo, window.hi, 1.0f - window.lo, 1.0f - window.hi}) {
        values.push_back(edge);
        values.push_back(std::nextafter(edge, -kInf));
        values.push_back(std::nextafter(edge, kInf));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
    while (values.size() < 53) {
        values.push_back(spread(random));
    }
    return values;
}

// Windows, some placed exactly on measured values of the pixels: lo and hi
// on the measures of two pool pixels for the property under test.
std::vector<WipeWindow> Windows(float measureA, float measureB) {
    const auto window = [](float lo, float hi, std::uint8_t invert) {
        return WipeWindow{0, invert, lo, hi, 1.0f / ((hi - lo) + 0.001f), nullptr};
    };
    const float lo = std::fmin(measureA, measureB);
    const float hi = std::fmax(measureA, measureB);
    return {
        window(0.3f, 0.5f, 0),
        window(0.3f, 0.5f, 1),
        window(lo, hi, 0),
        window(lo, hi, 5),
        window(hi, hi, 0),
        window(-0.1f, 0.0f, 0),
        window(1.0f, 1.1f, 1),
        window(0.6f, 0.4f, 0),  // inverted edges: nothing lies inside
        {0, 0, 0.0f, 2.0f, 1.0f, nullptr},
        {0, 0, 0.0f, 2.0f, 2.0f, nullptr},  // shares beyond the maximum saturate
        {0, 0, 0.2f, 0.8f, kNaN, nullptr},
        // Edges a float step off the measured values, either way.
        window(std::nextafter(lo, -kInf), std::nextafter(hi, kInf), 0),
        window(std::nextafter(lo, kInf), std::nextafter(hi, -kInf), 1),
        {0, 0, kNaN, 0.5f, 1.0f, nullptr},
        {0, 1, -kInf, kInf, 0.0f, nullptr},
    };
}

template <typename Pixel>
bool SameBytes(const Pixel& a, const Pixel& b) {
    return std::memcmp(&a, &b, sizeof(Pixel)) == 0;
}

template <typename Pixel>
class PickedKernelTest : public testing::Test {
protected:
    // Runs the picked and the plain kernel at every position of the output
    // (apart, and with input and output the same pixel) and reports the
    // first difference under what. The output is a world of its own, or
    // with asOutput that world itself, as when the gradient was copied into
    // the output: the kernels then write the pixels they measure, each put
    // back before the next kernel runs.
    void ExpectSameAsPlain(KernelSource source, const WipeWindow& window, const std::string& what,
                           EffectWorld* asOutput = nullptr) {
        EffectWorld output{};
        output.width = kOutputWidth;
        output.height = kOutputHeight;
        if (asOutput != nullptr) {
            output = *asOutput;
        }
        const WorldView<Pixel> cells = WorldView<Pixel>::Of(output);
        // The window as the picked kernel gets it: PickKernel fills in what
        // it needs, which the plain kernel ignores.
        WipeWindow prepared = window;
        const WipeKernelFn<Pixel> picked = PickKernel<Pixel>(source, prepared, output);
        const WipeKernelFn<Pixel> plain = KernelFor<Pixel>(source);
        for (std::int32_t y = 0; y < output.height; ++y) {
            for (std::int32_t x = 0; x < output.width; ++x) {
                const Pixel input =
                    pool_[static_cast<std::size_t>(x + kOutputWidth * y + 29) % pool_.size()];
                Pixel apart = MakePixel<Pixel>(7, 8, 9, 10);
                Pixel& out = asOutput != nullptr ? cells.At(x, y) : apart;
                const Pixel before = out;
                WipeWindow w = prepared;
                // Each kernel from the same state: before in out, input in in.
                const auto run = [&](WipeKernelFn<Pixel> kernel, bool inPlace, ErrorCode& code) {
                    out = before;
                    Pixel in = input;
                    if (inPlace) {
                        out = input;
                    }
                    code = kernel(&w, x, y, inPlace ? &out : &in, &out);
                    const Pixel result = out;
                    out = before;
                    return result;
                };
                ErrorCode plainCode = ErrNone, pickedCode = ErrNone, ignored = ErrNone;
                const Pixel plainOut = run(plain, false, plainCode);
                const Pixel pickedOut = run(picked, false, pickedCode);
                const Pixel plainInPlace = run(plain, true, ignored);
                const Pixel pickedInPlace = run(picked, true, ignored);
                if (plainCode != pickedCode || !SameBytes(plainOut, pickedOut) ||
                    !SameBytes(plainInPlace, pickedInPlace)) {
                    ADD_FAILURE() << what << " at " << x << ", " << y << ": alpha "
                                  << +plainOut.alpha << " plain, " << +pickedOut.alpha << " picked";
                    ++failures_;
                    return;
                }
            }
        }
    }

    bool TooManyFailures() const { return failures_ > 5; }

    std::vector<Pixel> pool_ = PixelPool<Pixel>();
    std::int32_t failures_ = 0;
};

using Depths = testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(PickedKernelTest, Depths);

// Runs body(source world or null, whether it has pixels, geometry name)
// over every geometry and layout, the world filled by fill(x, y) and
// poisoned around with poison.
template <typename Element, typename Fill, typename Body>
void ForEverySource(const Element& poison, Fill fill, Body body) {
    for (const GeometryCase& g : kGeometries) {
        for (const Layout layout : kLayouts) {
            if (g.geometry == Geometry::NoSource) {
                body(nullptr, false, std::string(g.name));
                break;
            }
            StridedWorld<Element> world(g.width, g.height, layout, poison);
            for (std::int32_t y = 0; y < g.height; ++y) {
                for (std::int32_t x = 0; x < g.width; ++x) {
                    world.Set(x, y, fill(x, y));
                }
            }
            if (g.geometry == Geometry::NoPixels) {
                world.World().data = nullptr;
            }
            body(&world.World(), g.geometry != Geometry::NoPixels,
                 std::string(g.name) + ", layout " + std::to_string(static_cast<int>(layout)));
        }
    }
}

TYPED_TEST(PickedKernelTest, WorldAndInputKernelsMatchThePlainOnes) {
    using Pixel = TypeParam;
    constexpr std::int32_t kMax = PixelTraits<Pixel>::kMax;
    const std::vector<Pixel>& pool = this->pool_;
    const Pixel poison = MakePixel<Pixel>(kMax, kMax, kMax, kMax);
    for (const std::int32_t property : kProperties) {
        const float a = MeasureProperty(pool[9], property);
        const float b = MeasureProperty(pool[10], property);
        for (WipeWindow window : Windows(a, b)) {
            window.property = property;
            ForEverySource<Pixel>(
                poison,
                [&](std::int32_t x, std::int32_t y) {
                    return pool[static_cast<std::size_t>(x + kOutputWidth * y) % pool.size()];
                },
                [&](EffectWorld* source, bool hasPixels, const std::string& geometry) {
                    window.source = source;
                    const std::string what = "property " + std::to_string(property) + ", window [" +
                                             std::to_string(window.lo) + ", " +
                                             std::to_string(window.hi) + "] invert " +
                                             std::to_string(window.invert) + ", " + geometry;
                    this->ExpectSameAsPlain(KernelSource::World, window, "world kernel, " + what);
                    this->ExpectSameAsPlain(KernelSource::Input, window, "input kernel, " + what);
                    if (hasPixels) {
                        this->ExpectSameAsPlain(KernelSource::World, window,
                                                "world kernel, the output itself, " + what, source);
                    }
                });
            if (this->TooManyFailures()) {
                return;
            }
        }
    }
}

TYPED_TEST(PickedKernelTest, FieldKernelMatchesThePlainOne) {
    for (const std::int32_t property : kProperties) {
        for (WipeWindow window : Windows(0.25f, 0.75f)) {
            window.property = property;
            const std::vector<float> values = FieldValues(window);
            ForEverySource<float>(
                1.0f,
                [&](std::int32_t x, std::int32_t y) {
                    return values[static_cast<std::size_t>(x + kOutputWidth * y) % values.size()];
                },
                [&](EffectWorld* source, bool, const std::string& geometry) {
                    window.source = source;
                    this->ExpectSameAsPlain(KernelSource::Field, window,
                                            "field kernel, property " + std::to_string(property) +
                                                ", window [" + std::to_string(window.lo) + ", " +
                                                std::to_string(window.hi) + "] invert " +
                                                std::to_string(window.invert) + ", " + geometry);
                });
            if (this->TooManyFailures()) {
                return;
            }
        }
    }
}

// The picked kernels decide the pixels outside the window from ranges of
// an integer key found once per render: those ranges must end exactly
// where the measure crosses the window's edges. Windows are placed on the
// measures of many pixels and a float step either side, and every pixel is
// tried against every window, with its channel neighbours, whose measures
// lie on or next to the edges.
TYPED_TEST(PickedKernelTest, KeysDecideExactlyAtTheWindowEdges) {
    using Pixel = TypeParam;
    using C = typename PixelTraits<Pixel>::Channel;
    constexpr std::int32_t kTop = PixelTraits<Pixel>::kDeep ? 65535 : 255;
    std::mt19937 random(1223);
    std::uniform_int_distribution<std::int32_t> channel(0, PixelTraits<Pixel>::kMax);
    std::vector<Pixel> pixels = this->pool_;
    while (pixels.size() < 400) {
        pixels.push_back(
            MakePixel<Pixel>(channel(random), channel(random), channel(random), channel(random)));
    }
    const std::size_t seeds = pixels.size();
    for (std::size_t i = 0; i < seeds; ++i) {  // channel neighbours: the next keys up and down
        for (const std::int32_t step : {-1, 1}) {
            Pixel p = pixels[i];
            const auto nudge = [&](C& c) {
                c = static_cast<C>(std::clamp<std::int32_t>(c + step, 0, kTop));
            };
            nudge(p.alpha);
            nudge(p.green);
            pixels.push_back(p);
            p = pixels[i];
            nudge(p.red);
            pixels.push_back(p);
        }
    }
    for (const std::int32_t property : kProperties) {
        for (std::size_t w = 0; w < 24; ++w) {
            const float a = MeasureProperty(pixels[(w * 37) % seeds], property);
            const float b = MeasureProperty(pixels[(w * 91 + 5) % seeds], property);
            for (const float lo : {a, std::nextafter(a, -kInf), std::nextafter(a, kInf)}) {
                const float hi = std::fmax(lo, b);
                WipeWindow window{property, static_cast<std::uint8_t>(w % 2), lo,
                                  hi,       1.0f / ((hi - lo) + 0.001f),      nullptr};
                WipeWindow prepared = window;
                EffectWorld output{};
                output.width = 1;
                output.height = 1;
                const WipeKernelFn<Pixel> picked =
                    PickKernel<Pixel>(KernelSource::Input, prepared, output);
                const WipeKernelFn<Pixel> plain = KernelFor<Pixel>(KernelSource::Input);
                for (const Pixel& pixel : pixels) {
                    Pixel in = pixel;
                    Pixel plainOut = MakePixel<Pixel>(1, 2, 3, 4);
                    Pixel pickedOut = plainOut;
                    plain(&window, 0, 0, &in, &plainOut);
                    picked(&prepared, 0, 0, &in, &pickedOut);
                    if (!SameBytes(plainOut, pickedOut)) {
                        ADD_FAILURE() << "property " << property << ", window [" << lo << ", " << hi
                                      << "] invert " << +window.invert << ": pixel " << +pixel.alpha
                                      << " " << +pixel.red << " " << +pixel.green << " "
                                      << +pixel.blue << " gives alpha " << +plainOut.alpha
                                      << " plain, " << +pickedOut.alpha << " picked";
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvs
