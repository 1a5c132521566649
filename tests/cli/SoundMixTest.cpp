// The sound's arithmetic against plain formulas: where a frame's first
// sample lies, where each clip plays, and the crossfade's gains at the
// start, middle and end of the overlap.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "cli/SoundMix.h"

namespace mvs::cli {
namespace {

struct SampleCase {
    const char* name;
    std::int64_t frames;
    Fraction fps;
    int rate;
    std::int64_t expected;
};

// Exact rounding, half up, also where frames × rate × den leaves 64 bits.
const SampleCase kSampleCases[] = {
    {"Whole_at_24", 1, {24, 1}, 48000, 2000},
    {"NTSC_frame_rounded_up", 1, {30000, 1001}, 48000, 1602},    // 1601.6
    {"NTSC_frame_rounded_down", 1, {30000, 1001}, 44100, 1471},  // 1471.47
    {"Five_NTSC_frames_are_whole", 5, {30000, 1001}, 48000, 8008},
    {"Half_rounds_up", 1, {2, 1}, 3, 2},  // 1.5
    {"Zero", 0, {30000, 1001}, 48000, 0},
    // frames × rate × den is about 2^80; the quotient, 768000000562813.9, fits.
    {"Beyond_64_bits", 2000000001, {2147483647, 4294967295u}, 192000, 768000000562814},
};

class SampleAtFrame : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleAtFrame, IsTheNearestSample) {
    const SampleCase& c = GetParam();
    EXPECT_EQ(SampleAt(c.frames, c.fps, c.rate), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleAtFrame, testing::ValuesIn(kSampleCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A crossfade over output samples [100, 201): 101 samples, t = (n − 100) / 100.
SoundTimeline Fade(AudioFade fade) {
    SoundTimeline timeline;
    timeline.a = SoundSpan{0, 201, 0};
    timeline.b = SoundSpan{100, 300, 0};
    timeline.fadeBegin = 100;
    timeline.fadeEnd = 201;
    timeline.fade = fade;
    return timeline;
}

struct GainCase {
    const char* name;
    AudioFade fade;
    std::int64_t n;
    double a, b;
};

const double kHalf = std::sqrt(0.5);
const GainCase kGainCases[] = {
    {"Equal_power_before", AudioFade::EqualPower, 50, 1, 0},
    {"Equal_power_first_sample", AudioFade::EqualPower, 100, 1, 0},
    {"Equal_power_middle", AudioFade::EqualPower, 150, kHalf, kHalf},
    {"Equal_power_quarter", AudioFade::EqualPower, 125, std::cos(std::numbers::pi / 8),
     std::sin(std::numbers::pi / 8)},
    {"Equal_power_last_sample", AudioFade::EqualPower, 200, 0, 1},
    {"Equal_power_after", AudioFade::EqualPower, 250, 0, 1},
    {"Linear_first_sample", AudioFade::Linear, 100, 1, 0},
    {"Linear_middle", AudioFade::Linear, 150, 0.5, 0.5},
    {"Linear_quarter", AudioFade::Linear, 125, 0.75, 0.25},
    {"Linear_last_sample", AudioFade::Linear, 200, 0, 1},
};

class CrossfadeGains : public testing::TestWithParam<GainCase> {};

TEST_P(CrossfadeGains, FollowTheirFormula) {
    const GainCase& c = GetParam();
    const Gains gains = GainsAt(Fade(c.fade), c.n);
    EXPECT_NEAR(gains.a, c.a, 1e-15);
    EXPECT_NEAR(gains.b, c.b, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossfadeGains, testing::ValuesIn(kGainCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Equal power keeps the sum of squares at one, linear the sum of gains,
// at every sample of the fade; neither ever steps back.
TEST(Crossfade, KeepsItsPowerOrSumAndRunsOneWay) {
    for (const AudioFade fade : {AudioFade::EqualPower, AudioFade::Linear}) {
        const SoundTimeline timeline = Fade(fade);
        Gains before = GainsAt(timeline, 99);
        for (std::int64_t n = 100; n < 201; ++n) {
            const Gains g = GainsAt(timeline, n);
            const double kept = fade == AudioFade::EqualPower ? g.a * g.a + g.b * g.b : g.a + g.b;
            EXPECT_NEAR(kept, 1.0, 1e-15) << n;
            EXPECT_LE(g.a, before.a) << n;
            EXPECT_GE(g.b, before.b) << n;
            before = g;
        }
    }
}

TEST(Crossfade, OfOneSampleIsTheSecondClip) {
    SoundTimeline timeline = Fade(AudioFade::Linear);
    timeline.fadeEnd = 101;
    const Gains g = GainsAt(timeline, 100);
    EXPECT_EQ(g.a, 0.0);
    EXPECT_EQ(g.b, 1.0);
}

// A clip alone plays at gain 1 over its span, the fade's window or not,
// and nothing outside it.
TEST(Crossfade, AClipAlonePlaysWholeOverItsSpan) {
    SoundTimeline timeline = Fade(AudioFade::EqualPower);
    timeline.b.reset();
    for (const std::int64_t n : {0, 100, 150, 200}) {
        EXPECT_EQ(GainsAt(timeline, n).a, 1.0) << n;
    }
    EXPECT_EQ(GainsAt(timeline, 201).a, 0.0);
    EXPECT_EQ(GainsAt(timeline, 150).b, 0.0);
}

TEST(Mix, IsEachClipByItsGainRoundedOnceToFloat) {
    const SoundTimeline timeline = Fade(AudioFade::EqualPower);
    const std::vector<float> a(8, 0.5f), b(8, -0.25f);
    std::vector<float> out(8);
    MixInto(timeline, 146, a.data(), b.data(), out.data(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = (146.0 + static_cast<double>(i) - 100.0) / 100.0;
        const double expected =
            0.5 * std::cos(t * std::numbers::pi / 2) - 0.25 * std::sin(t * std::numbers::pi / 2);
        EXPECT_EQ(out[i], static_cast<float>(expected)) << i;
    }
    // A clip that is not there is silence.
    MixInto(timeline, 250, a.data(), nullptr, out.data(), out.size());
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

// An edit of 50 frames at 25 fps with a transition over frames 30..39:
// A plays to the transition's end, B from its start, from B's frame 12.
TEST(TransitionSound, PlaysEachClipOverItsPartInSamples) {
    const SoundStart a{0, {25, 1}}, b{12, {50, 1}};
    const SoundTimeline both = InSamples(
        TransitionEdit(50, {0, 49}, 30, 10, {25, 1}, AudioPick::Auto, AudioFade::EqualPower, a, b),
        48000);
    EXPECT_EQ(both.first, 0);
    EXPECT_EQ(both.end, 96000);
    ASSERT_TRUE(both.a && both.b);
    EXPECT_EQ(both.a->begin, 0);
    EXPECT_EQ(both.a->end, 76800);
    // B's first sample lands with its first frame, output frame 30.
    EXPECT_EQ(both.b->begin, 57600);
    EXPECT_EQ(both.b->end, 96000);
    EXPECT_EQ(both.b->source, 11520);  // frame 12 at 50 fps: 0.24 s
    EXPECT_EQ(both.fadeBegin, 57600);
    EXPECT_EQ(both.fadeEnd, 76800);

    const SoundTimeline onlyA = InSamples(
        TransitionEdit(50, {0, 49}, 30, 10, {25, 1}, AudioPick::A, AudioFade::EqualPower, a, b),
        48000);
    EXPECT_FALSE(onlyA.b);
    ASSERT_TRUE(onlyA.a);
    EXPECT_EQ(onlyA.a->end, 76800);  // cut where A ends
    const SoundTimeline none = InSamples(
        TransitionEdit(50, {0, 49}, 30, 10, {25, 1}, AudioPick::None, AudioFade::EqualPower, a, b),
        48000);
    EXPECT_FALSE(none.a || none.b);
    // B without sound: A alone.
    const SoundTimeline silentB =
        InSamples(TransitionEdit(50, {0, 49}, 30, 10, {25, 1}, AudioPick::Auto, AudioFade::Linear,
                                 a, std::nullopt),
                  44100);
    EXPECT_TRUE(silentB.a && !silentB.b);
}

// A chunk of a sequence is the same chunk of the whole's sound.
TEST(SequenceSound, FadesOverTheWholeSequenceAndWritesTheRange) {
    const SoundTimeline t =
        InSamples(SequenceEdit(48, {10, 19}, {24, 1}, AudioPick::Auto, AudioFade::EqualPower,
                               SoundStart{5, {24, 1}}, SoundStart{5, {48, 1}}),
                  48000);
    EXPECT_EQ(t.first, 20000);
    EXPECT_EQ(t.end, 40000);
    EXPECT_EQ(t.fadeBegin, 0);
    EXPECT_EQ(t.fadeEnd, 96000);
    ASSERT_TRUE(t.a && t.b);
    EXPECT_EQ(t.a->source, 10000);
    EXPECT_EQ(t.b->source, 5000);
    const SoundTimeline onlyB =
        InSamples(SequenceEdit(48, {0, 47}, {24, 1}, AudioPick::B, AudioFade::EqualPower,
                               SoundStart{0, {24, 1}}, SoundStart{0, {24, 1}}),
                  48000);
    EXPECT_TRUE(!onlyB.a && onlyB.b);
}

}  // namespace
}  // namespace mvs::cli
