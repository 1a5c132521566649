// The real binary on small images the tests write: exact pixels in both
// depths, sequences with keys, auto softness, frame patterns and chunks,
// compositing, fitting, the demo and the about text.

#include <cmath>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "cli/Pixels.h"
#include "cli/Syntax.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// The threshold window the effect derives from Completion (16.16) and a
// softness, in single precision and in the effect's order of operations.
struct Window {
    // Values of the gradient below lo are dropped and those above hi are kept. Between them alpha
    // rises by scale per unit, which is slightly less than 1 / (hi - lo).
    float lo, hi, scale;
};

// The centre travels from -softness/2 at completion 0 to 1 + softness/2 at completion 1, so the
// whole soft band lies outside 0..1 at both ends. Completion 0x8000 with softness 0.1 gives centre
// 0.5, lo 0.45 and hi 0.55.
Window WindowFor(std::int32_t completion, float softness) {
    // The product is formed in double and narrowed once. Everything after it stays in float,
    // because the tests compare pixels exactly and another grouping or a wider type could move a
    // truncated alpha by one.
    const float c = static_cast<float>(completion * (1.0 / 65536.0));
    const float half = softness * 0.5f;
    const float centre = (softness + 1.0f) * c - half;
    const float lo = centre - half, hi = centre + half;
    // The 0.001 keeps the division finite when softness is 0 and lo equals hi; scale is then about
    // 1000. It also means the ramp ends just short of full alpha: with softness 0.1, a value at hi
    // gets about 0.99.
    return {lo, hi, 1.0f / ((hi - lo) + 0.001f)};
}

// Turns a 16.16 fraction into a float, so 6554 becomes about 0.100006 rather than 0.1. The
// expected window has to start from the same rounded value.
float SoftnessOf(std::int32_t fixed) {
    return static_cast<float>(fixed * (1.0 / 65536.0));
}

// What the effect makes of one pixel with completion strictly inside 0..1,
// property red: host channels A, R, G, B of the output.
struct HostPixel {
    // Alpha comes first here, while pictures and files hold R, G, B, A. HostAt and FileValues do
    // the reordering, so brace initialisers of this type must list alpha first.
    std::uint32_t a, r, g, b;
};

// Expects completion strictly between 0 and 1. Callers handle the two ends themselves, since those
// are a plain copy and a full clear and do not follow the window.
HostPixel Wiped(HostPixel layer, HostPixel gradient, bool deep, bool invert, const Window& w) {
    const std::uint32_t max = deep ? 32768 : 255;
    // Full scale is 32768 in a deep render, not 65535, so host value 16384 measures exactly 0.5.
    float v = static_cast<float>(gradient.r) * (deep ? 1.0f / 32768.0f : 1.0f / 255.0f);
    if (invert) {
        v = 1.0f - v;
    }
    // A removed pixel takes its colour from the gradient, not from the layer, and only alpha
    // becomes 0. Both comparisons are strict, so a value equal to lo or hi goes on to the ramp
    // below.
    if (v < w.lo) {
        return {0, gradient.r, gradient.g, gradient.b};
    }
    if (v > w.hi) {
        return layer;
    }
    // With the 10 % window at one half, gradient red 140 in 8 bits measures 0.549, which gives
    // 0.9804 × 255 = 249.99. The cast below truncates, so the expected alpha is 249 and not 250.
    const float a = static_cast<float>(layer.a) * ((v - w.lo) * w.scale);
    // The limits are tested before the cast because converting a negative or too large float to an
    // unsigned integer is undefined.
    const std::uint32_t alpha = a <= 0.0f                      ? 0
                                : a >= static_cast<float>(max) ? max
                                                               : static_cast<std::uint32_t>(a);
    return {alpha, layer.r, layer.g, layer.b};
}

// Host channels of pixel x of a picture written by the tests (RGB or RGBA).
HostPixel HostAt(const Picture& picture, int x, int y, bool deep) {
    auto channel = [&](int c) -> std::uint32_t {
        // A picture without a fourth channel counts as opaque, at the full scale of the render
        // depth rather than that of the file.
        if (c >= picture.channels) {
            return deep ? 32768u : 255u;
        }
        const auto v = static_cast<std::uint32_t>(picture.At(x, y, c));
        // Two depths are independent here: the picture's own type picks the conversion, and deep
        // picks the host range it converts to. Only 8-bit and 16-bit integer pictures fit; any
        // other type would be read as 16-bit.
        return picture.type == TypeDesc::UINT8 ? HostFrom8(v, deep) : HostFrom16(v, deep);
    };
    return {channel(3), channel(0), channel(1), channel(2)};
}

// The output file's R, G, B, A for host channels.
std::vector<double> FileValues(HostPixel p, bool deep) {
    // Host values of an 8-bit render are already file values. Those of a 16-bit render run
    // 0..32768 and must be widened to the file's range.
    auto file = [deep](std::uint32_t h) { return static_cast<double>(deep ? FileFrom16(h) : h); };
    return {file(p.r), file(p.g), file(p.b), file(p.a)};
}

// Compares exactly, which is sound because both sides are whole numbers held in doubles. The
// output must have four channels. A mismatch does not stop the loop, so one failing pixel reports
// each of its wrong channels.
void ExpectPixel(const Picture& out, int x, int y, const std::vector<double>& expected,
                 const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out.At(x, y, c), expected[static_cast<std::size_t>(c)])
            << what << ", pixel " << x << "," << y << ", channel "
            << "RGBA"[c];
    }
}

class EndToEnd : public testing::Test {
protected:
    // A non-zero exit status is recorded with the tool's error text but does not end the test. The
    // run is returned so that a test can also search what was printed.
    ToolRun Tool(std::vector<std::string> args) {
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }
    // Googletest builds a new fixture object for each test, so tests and parameter cases can reuse
    // file names such as out.png without seeing one another's files.
    TempDir dir;
};

// Completion 0 copies the layer, so the file comes back through both
// conversions; every channel value must follow the integer rules.
struct CopyCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* file;
    Picture layer;
    std::vector<std::string> args;
    // The depth expected of the render and of the file it writes, whether it follows from the
    // layer or from --depth in args.
    bool deepOutput;
};

// Three RGBA pixels at the ends and around the middle of the range, where rounding mistakes show.
// The second has alpha 0 with colours 127, 128, 129, so a copy that cleared or premultiplied the
// colours of transparent pixels would fail.
const std::vector<double> kRgba8 = {0, 1, 2, 255, 127, 128, 129, 0, 254, 255, 100, 37};
const std::vector<double> kRgba16 = {0,     1, 2,     65535, 32767, 32768,
                                     32769, 0, 65534, 65535, 1000,  300};

const CopyCase kCopyCases[] = {
    {"Eight_bit_file_renders_8_bit", "l.png", Row(4, TypeDesc::UINT8, kRgba8), {}, false},
    {"Sixteen_bit_file_renders_16_bit", "l.png", Row(4, TypeDesc::UINT16, kRgba16), {}, true},
    {"Eight_bit_file_in_16_bit_render",
     "l.png",
     Row(4, TypeDesc::UINT8, kRgba8),
     {"--depth", "16"},
     true},
    {"Sixteen_bit_file_in_8_bit_render",
     "l.tif",
     Row(4, TypeDesc::UINT16, kRgba16),
     {"--depth", "8"},
     false},
    {"Rgb_file_gets_opaque_alpha",
     "l.png",
     Row(3, TypeDesc::UINT8, {10, 20, 30, 200, 100, 0}),
     {},
     false},
};

class CopyAtZero : public EndToEnd, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyAtZero, WritesTheLayerThroughBothConversions) {
    const CopyCase& c = GetParam();
    Write(dir / c.file, c.layer);
    std::vector<std::string> args = {"render", "--layer", dir / c.file,   "--completion",
                                     "0",      "--out",   dir / "out.png"};
    // The case's own options come last; a case without any leaves the render depth to be chosen
    // from the layer file.
    args.insert(args.end(), c.args.begin(), c.args.end());
    Tool(args);

    const Picture out = Read(dir / "out.png");
    // Has to stop the test on failure, because ExpectPixel reads a fourth channel.
    ASSERT_EQ(out.channels, 4);
    EXPECT_EQ(out.type, c.deepOutput ? TypeDesc::UINT16 : TypeDesc::UINT8);
    for (int x = 0; x < c.layer.width; ++x) {
        ExpectPixel(out, x, 0, FileValues(HostAt(c.layer, x, 0, c.deepOutput), c.deepOutput),
                    c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyAtZero, testing::ValuesIn(kCopyCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EndToEnd, FloatFilesAreClampedAndRounded) {
    // Values outside 0..1 are clamped: 1.5 becomes 32768 and -0.25 becomes 0. Inside the range
    // 0.25 becomes 8192. No --completion is passed, so the test also relies on the default leaving
    // the layer whole.
    Write(dir / "l.exr", Row(4, TypeDesc::FLOAT, {1.5, -0.25, 0.5, 1.0, 0.25, 0.75, 1.0, 0.5}));
    Tool({"render", "--layer", dir / "l.exr", "--out", dir / "out.png"});
    const Picture out = Read(dir / "out.png");
    ASSERT_EQ(out.type, TypeDesc::UINT16);  // a float file has more than 8 bits
    ExpectPixel(out, 0, 0, FileValues({32768, 32768, 0, 16384}, true), "float");
    ExpectPixel(out, 1, 0, FileValues({16384, 8192, 24576, 32768}, true), "float");
}

TEST_F(EndToEnd, FullCompletionClearsEveryChannel) {
    // Full completion is its own case. The window rule alone would leave the gradient's colours
    // under alpha 0, but here colour must be 0 as well, in both depths.
    for (const char* depth : {"8", "16"}) {
        Write(dir / "l.png", Row(4, TypeDesc::UINT8, kRgba8));
        Tool({"render", "--layer", dir / "l.png", "--completion", "100", "--depth", depth, "--out",
              dir / "out.png"});
        const Picture out = Read(dir / "out.png");
        for (double v : out.values) {
            EXPECT_EQ(v, 0.0) << depth;
        }
    }
}

// Renders at completion 50 %: the hard or soft edge of the window, with the
// layer itself or a separate file as the gradient.
struct WipeCase {
    const char* name;
    Picture layer;
    // Without a value no --gradient is passed, and the layer is measured by its own red.
    std::optional<Picture> gradient;
    // The test passes only "0" or "10" on the command line, so a non-zero entry must be 6554,
    // which is 10 % of 65536 rounded to nearest.
    std::int32_t softness;  // 16.16
    bool invert;
    bool deep;
};

const Picture kLayer8 =
    Row(4, TypeDesc::UINT8, {0,   10, 20, 255, 100, 30, 40,  255, 127, 50,  60,  255,
                             128, 70, 80, 255, 200, 90, 100, 128, 255, 110, 120, 255});
const Picture kLayer16 =
    Row(4, TypeDesc::UINT16,
        {0,     1000, 2000, 65535, 32768, 3000, 4000,  65535, 32770, 5000,  6000,  65535,
         65535, 7000, 8000, 65535, 20000, 9000, 10000, 30000, 50000, 11000, 12000, 65535});
// Reds across the soft window of 10 % around 0.5: below, inside, above.
const Picture kGradient8 =
    Row(3, TypeDesc::UINT8, {100, 1, 2, 115, 3, 4, 120, 5, 6, 128, 7, 8, 140, 9, 10, 200, 11, 12});

const WipeCase kWipeCases[] = {
    {"Self_hard_edge_8_bit", kLayer8, std::nullopt, 0, false, false},
    {"Self_hard_edge_inverted", kLayer8, std::nullopt, 0, true, false},
    // Red 32768 in the file is 16384 in the host, exactly 0.5: t = 0.
    {"Self_hard_edge_16_bit", kLayer16, std::nullopt, 0, false, true},
    {"Gradient_file_soft_edge_8_bit", kLayer8, kGradient8, 6554, false, false},
    {"Gradient_file_soft_edge_16_bit", kLayer8, kGradient8, 6554, false, true},
};

class HalfWipe : public EndToEnd, public testing::WithParamInterface<WipeCase> {};

// Predicts each pixel with WindowFor and Wiped instead of stored images. The gradient file's
// greens and blues differ from the layer's, so the result also shows whose colour was used:
// gradient red 100 is below the window and must give 100, 1, 2 with alpha 0.
TEST_P(HalfWipe, FollowsTheWindowRule) {
    const WipeCase& c = GetParam();
    Write(dir / "layer.png", c.layer);
    std::vector<std::string> args = {"render",
                                     "--layer",
                                     dir / "layer.png",
                                     "--completion",
                                     "50",
                                     "--softness",
                                     c.softness == 0 ? "0" : "10",
                                     "--property",
                                     "red",
                                     "--depth",
                                     c.deep ? "16" : "8",
                                     "--out",
                                     dir / "out.png"};
    if (c.gradient) {
        Write(dir / "gradient.png", *c.gradient);
        args.insert(args.end(), {"--gradient", dir / "gradient.png"});
    }
    if (c.invert) {
        args.push_back("--invert");
    }
    Tool(args);

    // 0x8000 is the 50 % from the command line in 16.16. With softness 0 both limits are 0.5, so
    // red 127 (0.498) goes and red 128 (0.502) stays; inverting swaps the two.
    const Window window = WindowFor(0x8000, SoftnessOf(c.softness));
    const Picture out = Read(dir / "out.png");
    ASSERT_EQ(out.width, c.layer.width);
    for (int x = 0; x < c.layer.width; ++x) {
        const HostPixel layer = HostAt(c.layer, x, 0, c.deep);
        // The gradient file is converted at the render's depth, not its own: in the deep case its
        // 8-bit reds are measured on the 0..32768 scale.
        const HostPixel gradient = c.gradient ? HostAt(*c.gradient, x, 0, c.deep) : layer;
        ExpectPixel(out, x, 0, FileValues(Wiped(layer, gradient, c.deep, c.invert, window), c.deep),
                    c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, HalfWipe, testing::ValuesIn(kWipeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The blur radius is the host's render scale times Blur: half resolution
// halves it, and a pixel aspect of 2 halves it across. Threads of the
// iteration never change a pixel.
TEST_F(EndToEnd, RenderScaleReachesTheBlurAndThreadsChangeNothing) {
    // Starts empty and gets its size by hand, so the loop must add exactly 24 × 24 pixels of four
    // values. The reds jump between neighbours, which gives a blur something to change.
    Picture layer = Row(4, TypeDesc::UINT8, {});
    layer.width = layer.height = 24;
    for (int i = 0; i < 24 * 24; ++i) {
        layer.values.insert(layer.values.end(),
                            {static_cast<double>((i * 97 + (i / 24) * 31) % 256), 50, 60, 255});
    }
    Write(dir / "layer.png", layer);
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "render",     "--layer", dir / "layer.png", "--completion", "50", "--softness", "20",
            "--property", "red",     "--out",           dir / name};
        args.insert(args.end(), extra.begin(), extra.end());
        Tool(args);
        return Read(dir / name).values;
    };
    const std::vector<double> blurFive = render("five.png", {"--blur", "5"});
    // Guards the equalities below, which would all hold trivially if the blur had no effect on
    // this picture.
    EXPECT_NE(blurFive, render("none.png", {"--blur", "0"}));
    // 10 × 1/2 gives the radius 5 of the reference picture. In the next check the horizontal scale
    // 2 is divided by the pixel aspect 2, so the radius is 5 across as well as down.
    EXPECT_EQ(render("half.png", {"--blur", "10", "--downsample", "1/2"}), blurFive);
    EXPECT_EQ(
        render("aspect.png", {"--blur", "5", "--downsample", "2/1,1/1", "--pixel-aspect", "2/1"}),
        blurFive);
    EXPECT_EQ(render("one.png", {"--blur", "5", "--threads", "1"}), blurFive);
    EXPECT_EQ(render("many.png", {"--blur", "5", "--threads", "7"}), blurFive);
}

// Completion keyed 0 % at frame 0 to 100 % at frame 10, read like the
// stand-in does: linear on the 16.16 value, rounded to nearest.
std::int32_t KeyedCompletion(int frame) {
    // Holding the end values outside the keys matters, because the speed at frames 0 and 10 asks
    // for frames -1 and 11.
    if (frame <= 0) {
        return 0;
    }
    if (frame >= 10) {
        return 0x10000;
    }
    // Frame 3 gives 19660.8, which rounds to 19661.
    return static_cast<std::int32_t>(std::lround(frame * 65536.0 / 10.0));
}

// Reds around 0.5, so a window widened by the speed gives partial alpha
// where a hard edge would not.
const Picture kSpeedLayer =
    Row(4, TypeDesc::UINT8, {20,  1, 1, 255, 60,  2, 2, 255, 100, 3, 3, 255, 120, 4, 4, 255,
                             128, 5, 5, 200, 135, 6, 6, 255, 150, 7, 7, 255, 230, 8, 8, 255});

const std::vector<std::string> kSpeedArgs = {
    "--frames",   "11", "--keys",     "0:0,10:100", "--auto-softness",
    "--softness", "0",  "--property", "red"};

// Frames 0..10 of pattern against the window rule, with softness 0 widened
// by half the change of Completion over the two neighbouring frames.
void ExpectSpeedFrames(const TempDir& dir, const std::string& pattern,
                       const std::function<std::int32_t(int)>& completionAt) {
    for (int frame = 0; frame <= 10; ++frame) {
        // The pattern here is in the brace style that Format takes, while the tool gets the same
        // name in printf style.
        const Picture out = Read(dir / Format(pattern.c_str(), frame));
        const std::int32_t completion = completionAt(frame);
        const float t1 = static_cast<float>(completionAt(frame - 1) * (1.0 / 65536.0));
        const float t2 = static_cast<float>(completionAt(frame + 1) * (1.0 / 65536.0));
        // For the linear keys, frame 5 has neighbours 26214 and 39322. Their difference is 0.2, so
        // the softness is 0.1 and the window runs from 0.45 to 0.55. Red 120 (0.47) then gets
        // partial alpha, where a hard edge would remove it.
        const Window window = WindowFor(completion, 0.0f + std::fabs(t2 - t1) * 0.5f);
        for (int x = 0; x < kSpeedLayer.width; ++x) {
            const HostPixel in = HostAt(kSpeedLayer, x, 0, false);
            // The two ends bypass the window although the speed there is not zero: frame 0 must be
            // an untouched copy and frame 10 must be clear in all channels.
            const HostPixel expected = completion == 0 ? in
                                       : completion == 0x10000
                                           ? HostPixel{0, 0, 0, 0}
                                           : Wiped(in, in, false, false, window);
            ExpectPixel(out, x, 0, FileValues(expected, false), Format("frame {}", frame));
        }
    }
}

TEST_F(EndToEnd, SequenceWithAutoSoftnessWidensTheEdgeWithTheSpeed) {
    Write(dir / "layer.png", kSpeedLayer);
    std::filesystem::create_directory(dir / "full");
    std::vector<std::string> full = {"sequence", "--layer", dir / "layer.png"};
    full.insert(full.end(), kSpeedArgs.begin(), kSpeedArgs.end());
    // Copied before --out is added, so both runs share every option up to that point and differ
    // only in range, jobs and destination.
    std::vector<std::string> chunk = full;
    full.insert(full.end(), {"--out", dir / "full/f_%04d.png"});
    const ToolRun run = Tool(full);
    EXPECT_NE(run.err.find("11 frames"), std::string::npos) << run.err;
    ExpectSpeedFrames(dir, "full/f_{:04d}.png", KeyedCompletion);

    // A chunk of the same sequence renders exactly the same frames, and only those.
    std::filesystem::create_directory(dir / "chunk");
    chunk.insert(chunk.end(), {"--range", "3-6", "--jobs", "2", "--out", dir / "chunk/f_%04d.png"});
    Tool(chunk);
    EXPECT_EQ(EntriesOf(dir.Path() / "chunk"),
              (std::vector<std::string>{"f_0003.png", "f_0004.png", "f_0005.png", "f_0006.png"}));
    // Frame 3 takes its speed from frames 2 and 4, and frame 2 is not rendered in the chunk. Equal
    // pixels therefore show that timing comes from the whole sequence and not from the range.
    for (int frame = 3; frame <= 6; ++frame) {
        const std::string name = Format("f_{:04d}.png", frame);
        EXPECT_EQ(Read(dir / ("chunk/" + name)).values, Read(dir / ("full/" + name)).values)
            << name;
    }
}

struct EaseCase {
    // Serves both as the value given to --ease and as the test's suffix, so it must stay a word
    // the tool accepts.
    const char* name;
    hostsim::Ease ease;
};

class EasedSequence : public EndToEnd, public testing::WithParamInterface<EaseCase> {};

// The curve itself belongs to the stand-in; the tool must hand it the ease
// so that both the frame's Completion and the speed follow it.
TEST_P(EasedSequence, AutoSoftnessFollowsTheEasedSpeed) {
    // This host lives in the test and only supplies expected Completion values; the frames come
    // from the separate run of the tool. The module is declared first so that it is destroyed
    // after the host that was built on it.
    hostsim::Module module(MVS_MODULE_PATH);
    hostsim::Host host(module);
    ASSERT_EQ(host.Register(), ErrNone);
    ASSERT_EQ(host.SetupParams(), ErrNone);
    // The same keys as 0:0,10:100 in kSpeedArgs, with 0x10000 for 100 %. If one changes, the other
    // must follow.
    host.SetKeys(1, {{0, 24, 0}, {10, 24, 0x10000}}, GetParam().ease);
    auto eased = [&host](int frame) { return host.ValueAt(1, frame, 24); };
    // Makes sure the ease really bends the curve, since otherwise a tool that ignored --ease would
    // pass. A frame off the middle is used because a symmetric curve meets the straight line at
    // frame 5.
    ASSERT_NE(eased(3), KeyedCompletion(3));

    Write(dir / "layer.png", kSpeedLayer);
    std::vector<std::string> args = {"sequence",      "--layer", dir / "layer.png", "--ease",
                                     GetParam().name, "--out",   dir / "f_%04d.png"};
    args.insert(args.end(), kSpeedArgs.begin(), kSpeedArgs.end());
    Tool(args);
    ExpectSpeedFrames(dir, "f_{:04d}.png", eased);
}

INSTANTIATE_TEST_SUITE_P(Eases, EasedSequence,
                         testing::Values(EaseCase{"in", hostsim::Ease::In},
                                         EaseCase{"out", hostsim::Ease::Out},
                                         EaseCase{"inout", hostsim::Ease::InOut}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EndToEnd, SequenceReadsLayerAndGradientFramesFromPatterns) {
    // Frame k: the layer has colour k×40, the gradient keeps only pixel k.
    for (int k = 0; k < 3; ++k) {
        // Red is 40, 80 and 120 in frames 0, 1 and 2, all below the 0.5 edge. If the layer were
        // measured instead of the map, no pixel would be kept.
        const double c = 40.0 * (k + 1);
        Write(dir / Format("clip_{:04d}.png", k),
              Row(4, TypeDesc::UINT8, {c, 1, 2, 255, c, 3, 4, 255, c, 5, 6, 255}));
        std::vector<double> map(9, 0.0);
        // Sets the red of pixel k, as each pixel takes three values. The other reds measure 0 and
        // fall below the edge, and since removed pixels take the map's colour, they must come out
        // as 0, 0, 0, 0.
        map[static_cast<std::size_t>(3 * k)] = 255;
        Write(dir / Format("map_{:04d}.png", k), Row(3, TypeDesc::UINT8, map));
    }
    Tool({"sequence", "--layer", dir / "clip_%04d.png", "--gradient", dir / "map_%04d.png",
          "--frames", "3", "--completion", "50", "--softness", "0", "--property", "red", "--out",
          dir / "out_%02d.png"});
    for (int k = 0; k < 3; ++k) {
        const Picture out = Read(dir / Format("out_{:02d}.png", k));
        const Picture layer = Read(dir / Format("clip_{:04d}.png", k));
        for (int x = 0; x < 3; ++x) {
            const std::vector<double> kept = {layer.At(x, 0, 0), layer.At(x, 0, 1),
                                              layer.At(x, 0, 2), 255};
            ExpectPixel(out, x, 0, x == k ? kept : std::vector<double>{0, 0, 0, 0},
                        Format("frame {}", k));
        }
    }
}

TEST_F(EndToEnd, OverCompositesTheWipedLayerOnTheBackground) {
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {200, 50, 50, 255, 50, 200, 50, 128}));
    Write(dir / "back.png", Row(3, TypeDesc::UINT8, {0, 0, 255, 0, 0, 255}));

    Tool({"render", "--layer", dir / "layer.png", "--over", dir / "back.png", "--completion", "100",
          "--out", dir / "gone.png"});
    const Picture gone = Read(dir / "gone.png");
    // The background file has no alpha, yet the composite must be opaque where nothing of the
    // layer is left.
    ExpectPixel(gone, 0, 0, {0, 0, 255, 255}, "fully wiped");
    ExpectPixel(gone, 1, 0, {0, 0, 255, 255}, "fully wiped");

    Tool({"render", "--layer", dir / "layer.png", "--over", dir / "back.png", "--completion", "0",
          "--out", dir / "whole.png"});
    const Picture whole = Read(dir / "whole.png");
    ExpectPixel(whole, 0, 0, {200, 50, 50, 255}, "opaque layer");
    // Straight over: colour = layer × a + background × (1 − a), a = 128/255.
    const double a = 128.0 / 255.0;
    // With a about 0.502 this is roughly 25.1, 100.4, 152.1 and 255. The tolerance of 1 leaves the
    // direction of rounding open.
    const double expected[] = {50 * a, 200 * a, 50 * a + 255 * (1 - a), 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(whole.At(1, 0, c), expected[c], 1.0) << "RGBA"[c];
    }
}

// Frames going only to files are composited and written a strip of rows at
// a time; frames that also go to a contact sheet are composited whole. The
// two must agree value for value, on frames tall enough for several strips
// in every depth.
struct StripCase {
    const char* name;
    TypeDesc layerType;
    const char* over;  // nullptr: none
    // Not used when over is nullptr, since no background picture is written then.
    TypeDesc overType;
    std::vector<std::string> args;
    const char* out;
};

const StripCase kStripCases[] = {
    {"Integer_over", TypeDesc::UINT8, "b.png", TypeDesc::UINT8, {}, "o_%d.png"},
    {"Float_over_in_16_bits", TypeDesc::UINT16, "b.exr", TypeDesc::HALF, {}, "o_%d.png"},
    {"Float_over_into_half_floats", TypeDesc::UINT16, "b.exr", TypeDesc::HALF, {}, "o_%d.exr"},
    {"Over_into_a_format_without_alpha",
     TypeDesc::UINT8,
     "b.png",
     TypeDesc::UINT16,
     {},
     "o_%d.ppm"},
    {"Flattened_on_a_colour",
     TypeDesc::UINT8,
     nullptr,
     TypeDesc::UINT8,
     {"--background", "#336699"},
     "o_%d.ppm"},
    {"Flattened_on_a_colour_in_16_bits",
     TypeDesc::UINT16,
     nullptr,
     TypeDesc::UINT8,
     {"--background", "#336699"},
     "o_%d.ppm"},
};

class ByStrips : public EndToEnd, public testing::WithParamInterface<StripCase> {};

TEST_P(ByStrips, MatchTheWholeFrame) {
    const StripCase& c = GetParam();
    const int width = 1024, height = 300;
    // Makes a reproducible picture from a fixed seed. It takes the generator's raw output, because
    // mt19937 yields the same numbers with every standard library while the distribution classes
    // need not.
    auto noise = [&](TypeDesc type, unsigned seed) {
        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.channels = 4;
        picture.type = type;
        const double max = type == TypeDesc::UINT8 ? 255 : type == TypeDesc::UINT16 ? 65535 : 1;
        std::mt19937 random(seed);
        for (int i = 0; i < width * height * 4; ++i) {
            const double v = static_cast<double>(random() % 1024) / 1023.0;
            // Integer types need whole numbers up to their maximum; half floats keep the fraction
            // in 0..1.
            picture.values.push_back(type == TypeDesc::HALF ? v : std::round(v * max));
        }
        return picture;
    };
    Write(dir / "l.png", noise(c.layerType, 1));
    std::vector<std::string> args = {"sequence",     "--layer", dir / "l.png", "--frames", "1",
                                     "--completion", "50",      "--softness",  "40"};
    if (c.over) {
        Write(dir / c.over, noise(c.overType, 2));
        args.insert(args.end(), {"--over", dir / c.over});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Taken before --out is added. The contact sheet is the only option the second run has beyond
    // the first, and it is what makes the tool composite whole frames.
    std::vector<std::string> whole = args;
    // Appended, not added: "literal" + string trips a false -Wrestrict in g++ 12.
    auto in = [&](const char* folder, const std::string& name) {
        return (dir / folder).append("/").append(name);
    };
    // The test creates neither the strips nor the whole folder and relies on the tool to do so.
    args.insert(args.end(), {"--out", in("strips", c.out)});
    whole.insert(whole.end(), {"--out", in("whole", c.out), "--contact-sheet", dir / "sheet.png"});
    Tool(args);
    Tool(whole);
    const std::string pattern = c.out;
    const std::size_t at = pattern.find("%d");
    // Builds the name of the only frame, o_0.png from o_%d.png. The 2 skips a plain %d, so a
    // padded form such as %04d in the table would not be found.
    const std::string frame = pattern.substr(0, at).append("0").append(pattern.substr(at + 2));
    const Picture strips = Read(in("strips", frame)), all = Read(in("whole", frame));
    EXPECT_EQ(strips.channels, all.channels);
    EXPECT_EQ(strips.type, all.type);
    ASSERT_EQ(strips.values.size(), all.values.size());
    for (std::size_t i = 0; i < all.values.size(); ++i) {
        // Stops at the first difference, as a four-channel frame has 1,228,800 values and could
        // otherwise flood the log.
        ASSERT_EQ(strips.values[i], all.values[i]) << "value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ByStrips, testing::ValuesIn(kStripCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EndToEnd, GradientOfAnotherSizeIsFittedAndSaidSo) {
    std::vector<double> layer;
    // The layer's red is 10, which would be wiped at 50 %. It can stay only if the fitted map is
    // what gets measured.
    for (int i = 0; i < 64; ++i) {
        layer.insert(layer.end(), {10, 20, 30, 255});
    }
    Picture square = Row(4, TypeDesc::UINT8, layer);
    square.width = square.height = 8;
    Write(dir / "layer.png", square);
    // A wide opaque map of red 200: kept everywhere it covers the layer.
    Picture wide = Row(3, TypeDesc::UINT8, std::vector<double>(24, 200));
    wide.width = 4;
    wide.height = 2;
    Write(dir / "wide.png", wide);
    const std::vector<std::string> args = {
        "render",       "--layer", dir / "layer.png", "--gradient", dir / "wide.png",
        "--completion", "50",      "--softness",      "0",          "--property",
        "red"};

    std::vector<std::string> stretch = args;
    stretch.insert(stretch.end(), {"--out", dir / "stretch.png"});
    const ToolRun stretched = Tool(stretch);
    EXPECT_NE(stretched.err.find("is 4x2, fitted to the layer's 8x8 (stretch)"), std::string::npos)
        << stretched.err;
    EXPECT_EQ(Read(dir / "stretch.png").values, Read(dir / "layer.png").values);

    // Letterboxed: the bands above and below are transparent, measure 0 and go.
    std::vector<std::string> fit = args;
    fit.insert(fit.end(), {"--fit", "fit", "--out", dir / "fit.png"});
    Tool(fit);
    const Picture fitted = Read(dir / "fit.png");
    // The 4x2 map is doubled to 8x4 and centred, so it covers rows 2 to 5. Rows 0 and 7 lie in the
    // bands, and row 4 below lies inside the map.
    EXPECT_EQ(fitted.At(3, 0, 3), 0.0);
    EXPECT_EQ(fitted.At(3, 7, 3), 0.0);
    ExpectPixel(fitted, 3, 4, {10, 20, 30, 255}, "inside the fitted map");
}

// The demo wipes its test card away to a second picture: frame 0 is the
// card, the last frame the picture beneath, the middle some of each; and
// the command it prints renders the same frames again.
TEST_F(EndToEnd, DemoWipesToASecondPictureAndPrintsItsCommand) {
    const ToolRun run = Tool({"demo", "--out", dir / "demo"});
    EXPECT_NE(run.out.find("contact_sheet.png"), std::string::npos) << run.out;
    // The summary gives the sheet its own time.
    EXPECT_NE(run.err.find(", contact sheet " + dir / "demo/contact_sheet.png" + " in "),
              std::string::npos)
        << run.err;
    const Picture layer = Read(dir / "demo/layer.png");
    const Picture over = Read(dir / "demo/over.png");
    EXPECT_TRUE(std::filesystem::exists(dir / "demo/map.png"));
    // 16-bit files pass through the host's 0..32768: within one host step.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 2.0; };
    auto all = [&near](const Picture& a, const Picture& b) {
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            if (!near(a.values[i], b.values[i])) {
                return false;
            }
        }
        return a.values.size() == b.values.size();
    };
    EXPECT_TRUE(all(Read(dir / "demo/demo_0000.png"), layer));
    // Frames count from 0, so number 23 is the last of 24 and 12 is near the middle of the wipe.
    EXPECT_TRUE(all(Read(dir / "demo/demo_0023.png"), over));
    const Picture middle = Read(dir / "demo/demo_0012.png");
    int fromLayer = 0, fromOver = 0;
    for (int i = 0; i < middle.width * middle.height; ++i) {
        bool sameAsLayer = true, sameAsOver = true;
        for (int c = 0; c < 4; ++c) {
            const auto at = static_cast<std::size_t>(i * 4 + c);
            sameAsLayer = sameAsLayer && near(middle.values[at], layer.values[at]);
            sameAsOver = sameAsOver && near(middle.values[at], over.values[at]);
        }
        // Counts a pixel only if all four channels match. Pixels on a soft edge may match neither
        // picture, and pixels where the two pictures agree count for both, so the totals need not
        // add up to the frame.
        fromLayer += sameAsLayer;
        fromOver += sameAsOver;
    }
    EXPECT_GT(fromLayer, 0);
    EXPECT_GT(fromOver, 0);
    const Picture sheet = Read(dir / "demo/contact_sheet.png");
    EXPECT_EQ(sheet.channels, 3);
    EXPECT_GT(sheet.width, 6 * 160);

    // The printed command, run as printed, makes the same frames.
    const std::size_t at = run.out.find("morvenshutter sequence ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // Drops the program's name but keeps the word sequence, which the tool expects as its first
    // argument.
    std::string command = run.out.substr(at + std::string("morvenshutter ").size());
    command = command.substr(0, command.find('\n'));
    std::vector<std::string> args;
    // Splitting at spaces is enough only while no argument holds one, and that includes the path
    // of the temporary folder.
    for (std::string_view word : Split(command, ' ')) {
        args.emplace_back(word);
    }
    for (std::string& arg : args) {
        // Removes the quotes a shell would have removed. This must come before the next loop,
        // which compares whole arguments with plain paths.
        if (arg.size() > 1 && arg.front() == '\'') {
            arg = arg.substr(1, arg.size() - 2);
        }
    }
    for (std::string& arg : args) {
        // Sends the second run's output elsewhere, so that the demo's own frames survive for the
        // comparison. The inputs still point to the files the demo wrote.
        if (arg == dir / "demo/demo_%04d.png") {
            arg = dir / "again_%04d.png";
        } else if (arg == dir / "demo/contact_sheet.png") {
            arg = dir / "again_sheet.png";
        }
    }
    Tool(args);
    for (const char* frame : {"0005", "0012", "0019"}) {
        // Exact this time: both sets come from the same inputs and settings, so the one-step
        // tolerance used above does not apply.
        EXPECT_EQ(Read(dir / Format("again_{}.png", frame)).values,
                  Read(dir / Format("demo/demo_{}.png", frame)).values)
            << frame;
    }
}

TEST_F(EndToEnd, AboutPrintsRegistrationControlsAndText) {
    const ToolRun run = Tool({"about"});
    for (const char* expected :
         {"Name          Morvenshutter", "Category", "Transition", "MainEntry", "threaded render",
          "Border Softness", "default Luminance",
          "Wipes layer based on property of another layer."}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST_F(EndToEnd, HelpNamesTheDefaultModule) {
    // Tool also checks the exit status, so asking for help has to count as success.
    const ToolRun run = Tool({"render", "--help"});
    EXPECT_NE(run.out.find("Morvenshutter.so"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mvs::cli::test
