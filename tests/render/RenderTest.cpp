// What a render makes of its inputs: trivial cases, the gradient layer, the
// window, every property in both depths, automatic softness, the blurred
// field and its radii, strides and sizes, and concurrent renders.

#include <climits>
#include <thread>
#include <vector>

#include "effect/Properties.h"
#include "host/PixelTraits.h"
#include "tests/support/RenderFixture.h"

namespace mvs::test {
namespace {

TEST_F(RenderTest, CompletionEndsCopyOrClear) {
    Image input = Picture8(5, 3);
    input.At8(0, 0) = Pixel8{255, 0, 0, 0};  // luminance 0: inside the first sliver of window
    struct Case {
        Fixed completion;
        bool copies;  // else: at least one pixel differs from the input
    };
    // Raw 6 (about 0.0000916) is still "not started"; raw 7 already wipes.
    for (const Case& c : {Case{0, true}, Case{6, true}, Case{7, false}}) {
        host().SetValue(ParamCompletion, c.completion);
        Image in = input, out(5, 3, false);
        ASSERT_EQ(Render(in, out), ErrNone);
        EXPECT_EQ(out.Channels() == input.Channels(), c.copies)
            << "completion raw " << c.completion;
    }
    host().SetValue(ParamCompletion, 0x10000);
    Image in = input, out = input;  // not cleared by us: the render must clear
    ASSERT_EQ(Render(in, out), ErrNone);
    for (std::uint16_t channel : out.Channels()) {
        ASSERT_EQ(channel, 0);
    }
}

// Half-way, softness 0: lo = hi = 0.5 exactly. A value equal to the window
// is inside it with t = 0 (alpha 0); just above keeps the pixel whole.
TEST_F(RenderTest, HardWipeAtHalfIsStrictAtTheWindow) {
    HardWipe(0x8000, PropertyRed);
    host().SetLayer(ParamLayer, LayerChoice::None());
    Image in = Make16(3, 1, [](int x, int) {
        return Pixel16{32768, static_cast<std::uint16_t>(16383 + x), 100, 200};
    });
    Image out(3, 1, true);
    ASSERT_EQ(Render(in, out), ErrNone);
    // No layer: the output's colours below the window stay as handed in (zero).
    EXPECT_TRUE(SamePixel(out.At16(0, 0), Pixel16{0, 0, 0, 0}));
    EXPECT_TRUE(SamePixel(out.At16(1, 0), Pixel16{0, 16384, 100, 200}));
    EXPECT_TRUE(SamePixel(out.At16(2, 0), in.At16(2, 0)));
}

// Window [0.25, 0.75], scale 1 / 0.501: a value in the middle keeps just
// under half of its alpha, truncated.
TEST_F(RenderTest, SoftWindowScalesAlpha) {
    host().SetValue(ParamCompletion, 0x8000);
    host().SetValue(ParamBorderSoftness, 0x8000);
    host().SetValue(ParamProperty, PropertyRed);
    host().SetLayer(ParamLayer, LayerChoice::None());
    Image in = Make16(2, 1, [](int x, int) {
        return Pixel16{static_cast<std::uint16_t>(x == 0 ? 32768 : 16384), 16384, 7, 9};
    });
    Image out(2, 1, true);
    ASSERT_EQ(Render(in, out), ErrNone);
    EXPECT_TRUE(SamePixel(out.At16(0, 0), Pixel16{16351, 16384, 7, 9}));
    EXPECT_TRUE(SamePixel(out.At16(1, 0), Pixel16{8175, 16384, 7, 9}));
}

TEST_F(RenderTest, InversionMakesTheBrightestVanishFirst) {
    HardWipe(FixedFromPercent(25), PropertyRed);
    host().SetLayer(ParamLayer, LayerChoice::None());
    Image in = Make8(2, 1, [](int x, int) {
        return Pixel8{255, static_cast<std::uint8_t>(x ? 250 : 5), 1, 2};
    });
    Image plain(2, 1, false), inverted(2, 1, false);
    ASSERT_EQ(Render(in, plain), ErrNone);
    host().SetValue(ParamInverse, 1);
    ASSERT_EQ(Render(in, inverted), ErrNone);
    EXPECT_EQ(plain.At8(0, 0).alpha, 0);
    EXPECT_EQ(plain.At8(1, 0).alpha, 255);
    EXPECT_EQ(inverted.At8(0, 0).alpha, 255);
    EXPECT_EQ(inverted.At8(1, 0).alpha, 0);
}

// Which layer is the gradient, and whose colours the vanished pixels keep.
TEST_F(RenderTest, GradientLayerChoice) {
    HardWipe(0x8000, PropertyRed);
    // The input is bright on the left, dark on the right; the other layer the
    // reverse, with colours of its own.
    Image in = Make8(2, 1, [](int x, int) {
        return Pixel8{255, static_cast<std::uint8_t>(x ? 10 : 240), 50, 60};
    });
    const Image other = Make8(2, 1, [](int x, int) {
        return Pixel8{200, static_cast<std::uint8_t>(x ? 240 : 10), 70, 80};
    });
    struct Case {
        const char* name;
        LayerChoice layer;
        Pixel8 left, right;
    };
    const Case cases[] = {
        {"none", LayerChoice::None(), {255, 240, 50, 60}, {0, 0, 0, 0}},
        {"self", LayerChoice::Self(), {255, 240, 50, 60}, {0, 10, 50, 60}},
        {"other", LayerChoice::Of(other), {0, 10, 70, 80}, {255, 10, 50, 60}},
    };
    for (const Case& c : cases) {
        for (double blur : {0.0, 0.1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blur " << blur);
            host().SetLayer(ParamLayer, c.layer);
            host().SetValue(ParamBlur, static_cast<Fixed>(blur * 65536));
            Image out(2, 1, false);
            ASSERT_EQ(Render(in, out), ErrNone);
            EXPECT_TRUE(SamePixel(out.At8(0, 0), c.left));
            EXPECT_TRUE(SamePixel(out.At8(1, 0), c.right));
        }
    }
}

// Each property measured in both depths, through the input, world and field
// kernels: at a hard half-way wipe the low pixel vanishes, the high one stays.
struct PropertyCase {
    const char* name;
    std::int32_t property;
    Pixel8 low, high;  // 8-bit values; 16-bit uses the same colours scaled
};

Pixel16 Deepen(const Pixel8& p) {
    return Pixel16{WidenChannel(p.alpha), WidenChannel(p.red), WidenChannel(p.green),
                   WidenChannel(p.blue)};
}

class PropertyRenderTest : public RenderTest, public testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyRenderTest, LowVanishesHighStays) {
    const PropertyCase& c = GetParam();
    HardWipe(0x8000, c.property);
    for (bool deep : {false, true}) {
        for (int route = 0; route < 3; ++route) {  // input kernel, world kernel, field
            SCOPED_TRACE(testing::Message() << (deep ? "16-bit" : "8-bit") << ", route " << route);
            host().SetLayer(ParamLayer, route == 0 ? LayerChoice::None() : LayerChoice::Self());
            host().SetValue(ParamBlur, route == 2 ? 1 : 0);  // the least blur there is
            if (deep) {
                Image in = Make16(2, 1, [&](int x, int) { return Deepen(x ? c.high : c.low); });
                Image out(2, 1, true);
                ASSERT_EQ(Render(in, out), ErrNone);
                EXPECT_EQ(out.At16(0, 0).alpha, 0);
                EXPECT_TRUE(SamePixel(out.At16(1, 0), in.At16(1, 0)));
            } else {
                Image in = Make8(2, 1, [&](int x, int) { return x ? c.high : c.low; });
                Image out(2, 1, false);
                ASSERT_EQ(Render(in, out), ErrNone);
                EXPECT_EQ(out.At8(0, 0).alpha, 0);
                EXPECT_TRUE(SamePixel(out.At8(1, 0), in.At8(1, 0)));
            }
        }
    }
}

// A uniform gradient keeps its value through the blur, so the field path can
// be checked on one pixel kind at a time.
TEST_P(PropertyRenderTest, BlurredUniformFieldKeepsTheOrder) {
    const PropertyCase& c = GetParam();
    HardWipe(0x8000, c.property);
    host().SetValue(ParamBlur, 3 * 65536);
    for (const bool high : {false, true}) {
        const Pixel8 pixel = high ? c.high : c.low;
        Image in8 = Make8(4, 3, [&](int, int) { return pixel; });
        Image out8(4, 3, false);
        ASSERT_EQ(Render(in8, out8), ErrNone);
        Image in16 = Make16(4, 3, [&](int, int) { return Deepen(pixel); });
        Image out16(4, 3, true);
        ASSERT_EQ(Render(in16, out16), ErrNone);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(out8.At8(x, y).alpha, high ? pixel.alpha : 0) << c.name;
                EXPECT_EQ(out16.At16(x, y).alpha, high ? Deepen(pixel).alpha : 0) << c.name;
            }
        }
    }
}

const PropertyCase kPropertyCases[] = {
    {"red", PropertyRed, {255, 60, 250, 250}, {255, 200, 0, 0}},
    {"green", PropertyGreen, {255, 250, 60, 250}, {255, 0, 200, 0}},
    {"blue", PropertyBlue, {255, 250, 250, 60}, {255, 0, 0, 200}},
    {"alpha", PropertyAlpha, {60, 250, 250, 250}, {200, 0, 0, 0}},
    // Alpha weighs luminance and lightness: opaque dark versus opaque light.
    {"luminance", PropertyLuminance, {255, 0, 100, 255}, {255, 100, 220, 40}},
    {"lightness", PropertyLightness, {255, 200, 10, 10}, {255, 120, 120, 200}},
    // Blue (240 degrees) is late in the hue order, orange (30) early.
    {"hue", PropertyHue, {255, 255, 128, 0}, {255, 0, 0, 255}},
    {"saturation", PropertySaturation, {255, 120, 128, 130}, {255, 250, 10, 40}},
};

INSTANTIATE_TEST_SUITE_P(Properties, PropertyRenderTest, testing::ValuesIn(kPropertyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Completion animated 0 -> 100 % over frames 0..8: frames 3 and 5 are at
// 37.5 % and 62.5 %, so automatic softness at frame 4 adds exactly 0.125.
TEST_F(RenderTest, AutoSoftnessWidensByHalfTheChangeOverTwoFrames) {
    const Image picture = Picture16(8, 4);
    host().SetValue(ParamProperty, PropertyBlue);
    host().SetValue(ParamBorderSoftness, 0);
    host().SetKeys(ParamCompletion, {{0, 24, 0}, {8, 24, 0x10000}});
    host().SetValue(ParamAutoSoftness, 1);

    OutData flags{};
    ASSERT_EQ(host().Call(CmdQueryDynamicFlags, flags, At(4)), ErrNone);
    EXPECT_NE(flags.outFlags & OutFlagWideTimeInput, 0u);

    Image in = picture, animated(8, 4, true);
    ASSERT_EQ(Render(in, animated, At(4)), ErrNone);
    EXPECT_EQ(host().Accounting().Calls(hostsim::Callback::CheckoutParam), 3);

    // The same frame with the widened softness set by hand.
    host().SetValue(ParamAutoSoftness, 0);
    host().SetValue(ParamCompletion, 0x8000);
    host().SetValue(ParamBorderSoftness, 0x2000);
    Image byHand(8, 4, true);
    ASSERT_EQ(Render(in, byHand), ErrNone);
    EXPECT_EQ(animated.Channels(), byHand.Channels());

    host().SetValue(ParamBorderSoftness, 0);
    Image hard(8, 4, true);
    ASSERT_EQ(Render(in, hard), ErrNone);
    EXPECT_NE(animated.Channels(), hard.Channels()) << "the fixture must have pixels in the window";
}

TEST_F(RenderTest, AutoSoftnessOnAStillCompletionAddsNothing) {
    host().SetValue(ParamCompletion, FixedFromPercent(40));
    host().SetValue(ParamProperty, PropertyGreen);
    Image in = Picture8(7, 5), plain(7, 5, false), automatic(7, 5, false);
    ASSERT_EQ(Render(in, plain, At(10)), ErrNone);
    host().SetValue(ParamAutoSoftness, 1);
    ASSERT_EQ(Render(in, automatic, At(10)), ErrNone);
    EXPECT_EQ(plain.Channels(), automatic.Channels());
}

// Frames at the ends of 32-bit time: the neighbours automatic softness asks
// for are clamped to the range (never wrapped round to the other end), so
// the widening is what the clamped times give.
TEST_F(RenderTest, AutoSoftnessAtTheEndsOfTimeClampsTheNeighbours) {
    constexpr std::int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* name;
        std::int32_t time, step;
        std::vector<hostsim::Key> keys;  // Completion is 50 % at every frame below
        Fixed widened;                   // softness the clamped neighbours add
    };
    const Case cases[] = {
        {"after the last time",
         kMax - 1,
         2,
         {{-24, 24, 0}, {0, 24, 0x8000}, {kMax, 24, 0x8000}},
         0},
        {"before the first time",
         kMin + 1,
         2,
         {{kMin, 24, 0x8000}, {0, 24, 0x8000}, {24, 24, 0x10000}},
         0},
        {"the most negative step",
         5,
         kMin,
         {{-24, 24, 0}, {0, 24, 0x8000}, {kMax, 24, 0x8000}},
         0x4000},
    };
    host().SetValue(ParamProperty, PropertyBlue);
    const Image picture = Picture16(8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().SetValue(ParamBorderSoftness, 0);
        host().SetKeys(ParamCompletion, c.keys);
        host().SetValue(ParamAutoSoftness, 1);
        hostsim::CallSettings settings = At(c.time);
        settings.timeStep = c.step;
        Image in = picture, automatic(8, 4, true);
        ASSERT_EQ(Render(in, automatic, settings), ErrNone);

        host().SetValue(ParamAutoSoftness, 0);
        host().SetValue(ParamCompletion, 0x8000);
        host().SetValue(ParamBorderSoftness, c.widened);
        Image byHand(8, 4, true);
        ASSERT_EQ(Render(in, byHand), ErrNone);
        EXPECT_EQ(automatic.Channels(), byHand.Channels());
    }
    // Wrapped times would widen by 0.25 in the first two cases and add
    // nothing in the third: the picture must tell the two apart.
    Image in = picture, hard(8, 4, true), soft(8, 4, true);
    host().SetValue(ParamBorderSoftness, 0);
    ASSERT_EQ(Render(in, hard), ErrNone);
    host().SetValue(ParamBorderSoftness, 0x4000);
    ASSERT_EQ(Render(in, soft), ErrNone);
    EXPECT_NE(hard.Channels(), soft.Channels());
}

TEST_F(RenderTest, OnlyANonZeroBlurAllocatesAField) {
    host().SetValue(ParamCompletion, FixedFromPercent(50));
    for (const auto& [blur, worlds] : {std::pair{0, 0}, std::pair{6554 /* 0.1 */, 1}}) {
        host().SetValue(ParamBlur, blur);
        Image in = Picture8(6, 4), out(6, 4, false);
        ASSERT_EQ(Render(in, out), ErrNone);
        EXPECT_EQ(host().Accounting().worldsCreated, worlds) << "blur raw " << blur;
    }
}

// The blur's reach shows in the output: an impulse in the gradient spreads
// to floor(r) pixels for a whole radius r and floor(r) + 1 otherwise, and
// with a completion just above "not started" every touched pixel stays.
int Reach(const Image& out, int cx, int cy, int dx, int dy) {
    int reach = 0;
    for (int x = cx + dx, y = cy + dy;
         x >= 0 && y >= 0 && x < out.Width() && y < out.Height() && out.At8(x, y).alpha != 0;
         x += dx, y += dy) {
        ++reach;
    }
    return reach;
}

TEST_F(RenderTest, BlurRadiusFollowsDownsamplingAndPixelAspect) {
    const Image impulse = Make8(21, 21, [](int x, int y) {
        return Pixel8{255, static_cast<std::uint8_t>(x == 10 && y == 10 ? 255 : 0), 0, 0};
    });
    HardWipe(7, PropertyRed);
    host().SetValue(ParamBlur, 10 * 65536);
    host().SetLayer(ParamLayer, LayerChoice::Of(impulse));
    struct Case {
        Ratio downsample, aspect;
        int horizontal, vertical;
    };
    const Case cases[] = {
        {{1, 1}, {1, 1}, 10, 10},
        {{1, 2}, {1, 1}, 5, 5},  // half resolution: radius 5
        {{1, 2}, {4, 2}, 3, 5},  // and pixels twice as wide: 2.5 across
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "downsample 1/" << c.downsample.den << ", aspect " << c.aspect.num);
        Image in = Make8(21, 21, [](int, int) { return Pixel8{255, 1, 2, 3}; });
        Image out(21, 21, false);
        hostsim::CallSettings settings;
        settings.downsampleX = settings.downsampleY = c.downsample;
        settings.pixelAspect = c.aspect;
        ASSERT_EQ(Render(in, out, settings), ErrNone);
        EXPECT_EQ(Reach(out, 10, 10, 1, 0), c.horizontal);
        EXPECT_EQ(Reach(out, 10, 10, -1, 0), c.horizontal);
        EXPECT_EQ(Reach(out, 10, 10, 0, 1), c.vertical);
        EXPECT_EQ(Reach(out, 10, 10, 0, -1), c.vertical);
    }
}

// Rows padded or running bottom-up hold the same picture and must give the
// same pixels, on both routes and in both depths.
TEST_F(RenderTest, RowStridesDoNotChangeTheResult) {
    host().SetValue(ParamCompletion, FixedFromPercent(45));
    host().SetValue(ParamProperty, PropertyLuminance);
    for (Fixed blur : {0, 2 * 65536}) {
        host().SetValue(ParamBlur, blur);
        for (bool deep : {false, true}) {
            SCOPED_TRACE(testing::Message() << "blur " << blur << (deep ? " 16-bit" : " 8-bit"));
            auto picture = [&](int padding, bool bottomUp) {
                return deep ? Picture16(9, 5, padding, bottomUp)
                            : Picture8(9, 5, padding, bottomUp);
            };
            Image in = picture(0, false), out(9, 5, deep);
            ASSERT_EQ(Render(in, out), ErrNone);
            for (const auto& [padding, bottomUp] :
                 {std::pair{12, false}, std::pair{0, true}, std::pair{8, true}}) {
                Image strided = picture(padding, bottomUp), layer = picture(padding, !bottomUp);
                Image stridedOut(9, 5, deep, padding, bottomUp);
                host().SetLayer(ParamLayer, LayerChoice::Of(layer));
                ASSERT_EQ(Render(strided, stridedOut), ErrNone);
                host().SetLayer(ParamLayer, LayerChoice::Self());
                EXPECT_EQ(stridedOut.Channels(), out.Channels())
                    << "padding " << padding << ", bottom-up " << bottomUp;
            }
        }
    }
}

// Input, layer and output of different sizes: the render stays inside every
// world and what lies outside the gradient measures 0 (and so vanishes).
TEST_F(RenderTest, MismatchedSizesStayInsideEveryWorld) {
    HardWipe(FixedFromPercent(10), PropertyRed);
    const Image bright = Make8(3, 2, [](int, int) { return Pixel8{255, 255, 255, 255}; });
    for (Fixed blur : {0, 65536 / 4}) {
        host().SetValue(ParamBlur, blur);
        struct Case {
            int inW, inH, outW, outH;
            LayerChoice layer;
        };
        const Case cases[] = {
            {5, 4, 5, 4, LayerChoice::Of(bright)},  // small layer
            {3, 2, 5, 4, LayerChoice::None()},      // output larger than input
            {5, 4, 3, 2, LayerChoice::None()},      // output smaller than input
            {3, 2, 5, 4, LayerChoice::Self()},      // the field smaller than the gradient
            {5, 4, 3, 2, LayerChoice::Self()},      // the field larger than the gradient
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " -> " << c.outW << "x"
                                            << c.outH << ", blur " << blur);
            host().SetLayer(ParamLayer, c.layer);
            Image in = Make8(c.inW, c.inH, [](int, int) { return Pixel8{255, 255, 255, 255}; });
            Image out(c.outW, c.outH, false);
            ASSERT_EQ(Render(in, out), ErrNone);
            for (int y = 0; y < c.outH; ++y) {
                for (int x = 0; x < c.outW; ++x) {
                    const bool lit = x < 3 && y < 2;
                    if (blur == 0 || (x != 2 && y != 1)) {  // the blur softens the boundary
                        EXPECT_EQ(out.At8(x, y).alpha, lit ? 255 : 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Many frames of an animated wipe on several threads at once, each through
// the threaded iteration, give the pixels of the same frames one at a time.
TEST_F(RenderTest, ConcurrentRendersMatchSequentialOnes) {
    host().SetKeys(ParamCompletion, {{0, 24, 0}, {15, 24, 0x10000}});
    host().SetValue(ParamAutoSoftness, 1);
    host().SetValue(ParamProperty, PropertyHue);
    const Image layer = Picture16(33, 17);
    host().SetLayer(ParamLayer, LayerChoice::Of(layer));
    constexpr int kFrames = 16;
    auto renderFrame = [&](int frame, Image& out) {
        Image in = Picture16(33, 17);
        return host().Render(At(frame), in, out);
    };
    auto blurFor = [](int frame) { return frame % 2 ? 3 * 65536 : 0; };

    host().SetThreads(1);
    std::vector<Image> sequential;
    for (int f = 0; f < kFrames; ++f) {
        host().SetValue(ParamBlur, blurFor(f));
        sequential.emplace_back(33, 17, true);
        ASSERT_EQ(renderFrame(f, sequential.back()), ErrNone);
    }

    host().SetThreads(4);
    for (int blurred = 0; blurred < 2; ++blurred) {  // parameters stay still while renders run
        host().SetValue(ParamBlur, blurFor(blurred));
        std::vector<Image> concurrent;
        for (int f = 0; f < kFrames; ++f) {
            concurrent.emplace_back(33, 17, true);
        }
        std::vector<ErrorCode> codes(kFrames, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int f = blurred + 2 * t; f < kFrames; f += 8) {
                    const auto i = static_cast<std::size_t>(f);
                    codes[i] = renderFrame(f, concurrent[i]);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (auto f = static_cast<std::size_t>(blurred); f < kFrames; f += 2) {
            EXPECT_EQ(codes[f], ErrNone);
            EXPECT_EQ(concurrent[f].Channels(), sequential[f].Channels()) << "frame " << f;
        }
    }
    EXPECT_TRUE(host().Accounting().Balanced());
}

}  // namespace
}  // namespace mvs::test
