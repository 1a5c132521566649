// The effect's interface for front ends, over the real module file: what a
// front end that knows only the Completion around each frame renders, its
// thread contract, and its refusals of calls it cannot make. (That it
// renders the golden record's frames is the test render_golden_through_interface.)

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effect/Fixed.h"
#include "hostsim/LoadedEffect.h"
#include "tests/support/RenderFixture.h"

namespace mvs::test {
namespace {

using hostsim::CompletionTrack;
using hostsim::ControlValues;
using hostsim::EffectError;
using hostsim::Frame;
using hostsim::LoadedEffect;

// Soft, blurred and automatically softened: every stage of the render runs.
const ControlValues kSoftBlurred = {.softness = FixedFromPercent(10),
                                    .blur = FixedFromPixels(3),
                                    .property = PropertyLuminance,
                                    .autoSoftness = true};

// The output takes the layer's size and depth because Render refuses any other shape. A failing
// code is recorded without stopping the test, and the image is still handed back, so a later pixel
// comparison may fail as well.
Image Rendered(const LoadedEffect& effect, const Frame& frame) {
    Image output(frame.layer->Width(), frame.layer->Height(), frame.layer->Deep());
    EXPECT_EQ(effect.Render(frame, output), ErrNone);
    return output;
}

// A front end handed Completion frame by frame gives the three values
// around the frame; they must render as the whole track they come from
// does. The track: 0 at time 0 to 100 % at 8 steps, linear, so Completion
// at step k is exactly k × 0x2000.
struct AroundCase {
    // Becomes the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* name;
    std::int32_t step, timeScale;
};

// The second row has steps longer than one unit: its frame is at 3003, the neighbours at 2002 and
// 4004, and the track's last key at 8008, all on the scale 30000.
const AroundCase kAroundCases[] = {
    {"Frames_at_24", 1, 24},
    {"Steps_of_1001_at_30000", 1001, 30000},
};

class AroundTest : public ::testing::TestWithParam<AroundCase> {};

// Renders one frame three times through the same effect, changing only the Completion track, so a
// difference in pixels can come from the track alone.
TEST_P(AroundTest, RendersAsTheWholeTrack) {
    const AroundCase& c = GetParam();
    const Image layer = Picture16(61, 37);
    LoadedEffect effect(MVS_MODULE_PATH, 2);
    effect.Apply(kSoftBlurred);
    // The frame is step 3 of 8, where Completion is 3 × 0x2000 = 0x6000; its neighbours at steps 2
    // and 4 have 0x4000 and 0x8000.
    const Frame frame{
        .layer = &layer, .time = 3 * c.step, .timeStep = c.step, .timeScale = c.timeScale};

    // Two keys span the whole track: 0x10000 over 8 steps rises by 0x2000 a step.
    effect.SetCompletion({{{0, c.timeScale, 0}, {8 * c.step, c.timeScale, kFixedOne}}});
    const Image tracked = Rendered(effect, frame);
    // The values go in time order: before the frame, at it, and after it. Swapping the outer two
    // would describe a falling wipe.
    effect.SetCompletion(
        CompletionTrack::Around(frame.time, c.step, c.timeScale, 0x4000, 0x6000, 0x8000));
    const Image around = Rendered(effect, frame);
    // A flat track with the same value at the frame itself. Only the neighbours differ from the
    // render above, which is what the last comparison needs.
    effect.SetCompletion(
        CompletionTrack::Around(frame.time, c.step, c.timeScale, 0x6000, 0x6000, 0x6000));
    const Image still = Rendered(effect, frame);

    EXPECT_EQ(around.Channels(), tracked.Channels());
    // Not just the frame's own value: the neighbours widened the border.
    EXPECT_NE(still.Channels(), tracked.Channels());
}

INSTANTIATE_TEST_SUITE_P(Cases, AroundTest, ::testing::ValuesIn(kAroundCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The later neighbour would be at INT32_MAX + 5, which no 32-bit time can hold, so its value 3 is
// dropped and the keys with 1 and 2 stay in time order.
TEST(CompletionAround, NeighbourPastTheEndOfTimeIsLeftOut) {
    const CompletionTrack track = CompletionTrack::Around(INT32_MAX, 5, 24, 1, 2, 3);
    // Fatal, because the lines below index both keys.
    ASSERT_EQ(track.keys.size(), 2u);
    EXPECT_EQ(track.keys[0].time, INT32_MAX - 5);
    EXPECT_EQ(track.keys[1].time, INT32_MAX);
    EXPECT_EQ(track.keys[1].value, 2);
}

// Frames of a keyed wipe, rendered one after another on one thread and then
// all at once from several threads over a pool of several: the same pixels.
TEST(LoadedEffectThreads, OneThreadAndManyAtOnceRenderTheSame) {
    const Image layer = Picture16(120, 90);
    const Image gradient = Picture16(120, 90, 8, true);
    LoadedEffect effect(MVS_MODULE_PATH, 1);
    effect.Apply(kSoftBlurred);
    // Frames 0 and 7 fall on the two keys, so the eight frames cover the track from end to end.
    effect.SetCompletion({{{0, 24, 0}, {7, 24, kFixedOne}}, hostsim::Ease::InOut});
    constexpr std::int32_t kFrames = 8;
    // Even times use the gradient and odd times none, so renders running at once do not all share
    // the same inputs. The frames point at the local images, which must outlive every render.
    auto frameAt = [&](std::int32_t time) {
        return Frame{.layer = &layer,
                     .gradient = time % 2 == 0 ? hostsim::LayerChoice::Of(gradient)
                                               : hostsim::LayerChoice::None(),
                     .time = time};
    };
    // The reference pixels, made one frame at a time with a pool of one thread.
    std::vector<std::vector<std::uint16_t>> alone;
    for (std::int32_t time = 0; time < kFrames; ++time) {
        alone.push_back(Rendered(effect, frameAt(time)).Channels());
    }

    // The pool is resized while no render is running: the first pass is over and the threads below
    // have not started.
    effect.SetThreads(4);
    // Both vectors get their full size before any thread starts. Each thread then writes only its
    // own element, and nothing is reallocated under the others.
    std::vector<Image> together(kFrames, Image(120, 90, true));
    std::vector<ErrorCode> codes(kFrames, ErrNone);
    std::vector<std::thread> threads;
    for (std::int32_t time = 0; time < kFrames; ++time) {
        // The time is captured by value because the loop goes on changing its variable while the
        // threads run.
        threads.emplace_back([&, time] {
            codes[static_cast<std::size_t>(time)] =
                effect.Render(frameAt(time), together[static_cast<std::size_t>(time)]);
        });
    }
    // All threads must be joined before the results are read; the join is what makes their writes
    // visible here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(codes[i], ErrNone) << "frame " << i;
        EXPECT_EQ(together[i].Channels(), alone[i]) << "frame " << i;
    }
    // Both times are even, so both frames use the gradient and differ only in their Completion.
    EXPECT_NE(alone[2], alone[4]) << "the frames must differ for the comparison to mean anything";
}

// Whatever the output held before never shows: the host clears it before
// the module renders, so a front end may hand over memory it did not clear.
struct HeldOutputCase {
    const char* name;
    // Chooses the depth of the layer, and with it that of the output, which must match.
    bool deep;
    ControlValues values;
};

const HeldOutputCase kHeldOutputCases[] = {
    // A copy of the layer writes the pixels alone.
    {"Copied_at_0_8", false, {.completion = 0}},
    {"Soft_blurred_16", true, kSoftBlurred},
};

class HeldOutput : public ::testing::TestWithParam<HeldOutputCase> {};

// Renders the same frame into a fresh image and into memory filled beforehand, and expects equal
// channels from both.
TEST_P(HeldOutput, NeverShowsInTheRender) {
    const HeldOutputCase& c = GetParam();
    constexpr std::int32_t kWidth = 45, kHeight = 31;
    const Image layer = c.deep ? Picture16(kWidth, kHeight) : Picture8(kWidth, kHeight);
    LoadedEffect effect(MVS_MODULE_PATH, 2);
    effect.Apply(c.values);
    const Frame frame{.layer = &layer};
    const Image cleared = Rendered(effect, frame);
    // With two fills a leak cannot hide: a held byte might happen to equal the right one for 0xA5,
    // but then not for 0xFF as well.
    for (const int held : {0xA5, 0xFF}) {
        Image used(kWidth, kHeight, c.deep, hostsim::Unzeroed{});
        // Fills the padding along with the pixels. Counting forward from the data pointer suits
        // this image, whose rows run top-down.
        std::memset(used.World().data, held,
                    static_cast<std::size_t>(used.World().rowBytes) * kHeight);
        ASSERT_EQ(effect.Render(frame, used), ErrNone);
        EXPECT_EQ(used.Channels(), cleared.Channels()) << "the output held " << held;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, HeldOutput, ::testing::ValuesIn(kHeldOutputCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Unset controls are the module's defaults, whatever was set before.
TEST(LoadedEffectControls, UnsetControlsTakeTheDeclaredDefaults) {
    // One effect gets many controls and then only Completion, and must match an effect that was
    // given only Completion from the start.
    const Image layer = Picture8(40, 30);
    const Frame frame{.layer = &layer};
    LoadedEffect effect(MVS_MODULE_PATH, 1);
    effect.Apply({.completion = FixedFromPercent(40),
                  .softness = 0,
                  .blur = FixedFromPixels(2),
                  .property = PropertyRed,
                  .invert = true});
    const Image set = Rendered(effect, frame);
    // Names Completion alone. A control left over from the call above would make this render
    // differ from the fresh effect's.
    effect.Apply({.completion = FixedFromPercent(40)});
    LoadedEffect fresh(MVS_MODULE_PATH, 1);
    fresh.Apply({.completion = FixedFromPercent(40)});

    const Image defaults = Rendered(fresh, frame);
    EXPECT_EQ(Rendered(effect, frame).Channels(), defaults.Channels());
    // Shows that the first set of controls does change the pixels; otherwise the equality above
    // would hold even if nothing had been reset.
    EXPECT_NE(set.Channels(), defaults.Channels());
}

// A call the effect cannot make throws EffectError saying why, and leaves
// the effect as it was: the next frame renders as before, into an output
// the refused render did not touch.
struct Refusal {
    const char* name;
    // Gets the effect, a copy of the good frame and a painted output, and may alter any of them
    // before the call that has to throw.
    std::function<void(LoadedEffect&, Frame&, Image& output)> call;
    const char* reason;  // part of the message
};

// Both images are 5x3, so the gradient's depth is its only mismatch with the layer.
const Image kLayer = Picture8(5, 3);
const Image kDeepGradient = Picture16(5, 3);

// Each entry breaks one rule and leaves the rest valid, so the expected reason is the one
// reported. Numbers in the messages are decimal: kFixedOne + 1 is 65537, and 0x20000 is 131072.
const Refusal kRefusals[] = {
    {"Completion_above_its_range",
     [](LoadedEffect& e, Frame&, Image&) { e.Apply({.completion = kFixedOne + 1}); },
     "Completion 65537 is outside the valid range 0..65536"},
    {"Blur_below_its_range", [](LoadedEffect& e, Frame&, Image&) { e.Apply({.blur = -1}); },
     "Blur -1 is outside the valid range"},
    {"Property_past_the_last_choice",
     [](LoadedEffect& e, Frame&, Image&) { e.Apply({.property = PropertySaturation + 1}); },
     "Property 9 is not a choice 1..8"},
    {"Property_zero", [](LoadedEffect& e, Frame&, Image&) { e.Apply({.property = 0}); },
     "Property 0 is not a choice"},
    {"Empty_track", [](LoadedEffect& e, Frame&, Image&) { e.SetCompletion({}); },
     "needs at least one key"},
    {"Track_key_above_the_range",
     [](LoadedEffect& e, Frame&, Image&) {
         // The first key is valid, so the refusal shows that later keys are checked too.
         e.SetCompletion({{{0, 24, 0}, {8, 24, 0x20000}}});
     },
     "a Completion key of 131072 is outside the valid range"},
    {"Track_key_on_a_zero_scale",
     [](LoadedEffect& e, Frame&, Image&) {
         e.SetCompletion({{{0, 0, 0}}});
     },
     "positive 32-bit scale"},
    {"Track_key_past_32_bits",
     [](LoadedEffect& e, Frame&, Image&) {
         // Widened before adding, since INT32_MAX + 1 would overflow in 32 bits. The time is
         // 2147483648, one past the last that fits.
         e.SetCompletion({{{std::int64_t{INT32_MAX} + 1, 24, 0}}});
     },
     "is not a 32-bit time"},
    {"Around_a_zero_step",
     [](LoadedEffect&, Frame&, Image&) { CompletionTrack::Around(3, 0, 24, 0, 0, 0); },
     "step 0 and scale 24 must be positive"},
    {"Control_that_is_the_input_layer",
     [](LoadedEffect& e, Frame&, Image&) { (void)e.Declared(ParamInput); },
     "no control 0: the controls are 1..9"},
    {"Zero_threads", [](LoadedEffect& e, Frame&, Image&) { e.SetThreads(0); },
     "threads: 0 is not at least 1"},
    {"Frame_without_a_layer",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.layer = nullptr;
         (void)e.Render(f, out);
     },
     "a frame needs a layer"},
    {"Output_of_another_size",
     [](LoadedEffect& e, Frame& f, Image&) {
         // Only the width is wrong. The image is local, so the shared output takes no part in this
         // call.
         Image narrow(4, 3, false);
         (void)e.Render(f, narrow);
     },
     "the output is 4x3 8-bit, but the layer is 5x3 8-bit"},
    {"Output_of_another_depth",
     [](LoadedEffect& e, Frame& f, Image&) {
         Image deep(5, 3, true);
         (void)e.Render(f, deep);
     },
     "the output is 5x3 16-bit, but the layer is 5x3 8-bit"},
    {"Gradient_of_another_depth",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.gradient = hostsim::LayerChoice::Of(kDeepGradient);
         (void)e.Render(f, out);
     },
     "the gradient is 5x3 16-bit"},
    {"Gradient_image_missing",
     [](LoadedEffect& e, Frame& f, Image& out) {
         // The kind promises an image while the pointer is null, a combination that has to be
         // built by hand.
         f.gradient = {hostsim::LayerChoice::Kind::Image, nullptr};
         (void)e.Render(f, out);
     },
     "needs the image"},
    {"Output_is_the_layer",
     [](LoadedEffect& e, Frame& f, Image& out) {
         // The output has the layer's size and depth, so the shapes agree and only the sharing of
         // one image is left to refuse.
         f.layer = &out;
         (void)e.Render(f, out);
     },
     "must not be the layer or the gradient"},
    {"Output_is_the_gradient",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.gradient = hostsim::LayerChoice::Of(out);
         (void)e.Render(f, out);
     },
     "must not be the layer or the gradient"},
    {"Zero_time_step",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.timeStep = 0;
         (void)e.Render(f, out);
     },
     "time step 0 and scale 24 must be positive"},
    {"Negative_time_scale",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.timeScale = -24;
         (void)e.Render(f, out);
     },
     "must be positive"},
    {"Downsampling_over_zero",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.downsampleY = {1, 0};
         (void)e.Render(f, out);
     },
     "downsampleY 1/0 is not a positive ratio"},
    {"Negative_pixel_aspect",
     [](LoadedEffect& e, Frame& f, Image& out) {
         f.pixelAspect = {-1, 1};
         (void)e.Render(f, out);
     },
     "pixel aspect -1/1 is not a positive ratio"},
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// Each case gets a new effect, and a render before and after the refused call shows whether its
// controls survived.
TEST_P(RefusalTest, ThrowsWithTheReasonAndChangesNothing) {
    LoadedEffect effect(MVS_MODULE_PATH, 2);
    effect.Apply({.completion = FixedFromPercent(45), .softness = FixedFromPercent(20)});
    const Frame good{.layer = &kLayer};
    const Image before = Rendered(effect, good);
    // Starts with a picture rather than zeros, so that even a clear of the output before the
    // refusal would show.
    Image output = Picture8(5, 3);
    const std::vector<std::uint16_t> untouched = output.Channels();

    // The call may spoil this copy; the good frame is needed again for the last render.
    Frame frame = good;
    try {
        GetParam().call(effect, frame, output);
        // Reached only if the call returned. FAIL leaves the test at once, and an exception of
        // another type is not caught here, so it fails the test too.
        FAIL() << "no EffectError";
    } catch (const EffectError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(output.Channels(), untouched);
    EXPECT_EQ(Rendered(effect, good).Channels(), before.Channels());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

// What cannot be loaded is refused with the reason, never left half made.
TEST(LoadedEffectLoading, RefusesWhatCannotBeLoaded) {
    const std::filesystem::path notAModule =
        std::filesystem::temp_directory_path() / "mvs-loaded-effect-not-a-module.txt";
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before anything tries to load it.
    std::ofstream(notAModule) << "no module here\n";
    // One fault to a case: a path with no file, a file that is no module, and a real module with a
    // thread count of zero.
    const struct {
        std::string path;
        std::int32_t threads;
        const char* reason;
    } kCases[] = {
        {std::string(MVS_MODULE_PATH) + ".missing", 1, ": no such file"},
        {notAModule.string(), 1, "cannot load module: "},
        {MVS_MODULE_PATH, 0, "threads: 0 is not at least 1"},
    };
    for (const auto& c : kCases) {
        try {
            LoadedEffect effect(c.path, c.threads);
            // Not fatal, so the remaining cases still run and the temporary file is still removed
            // below.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const EffectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(notAModule);
}

}  // namespace
}  // namespace mvs::test
