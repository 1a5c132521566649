// Times and rates as the options write them, and which frame of a clip an
// output of another rate shows.

#include <gtest/gtest.h>

#include "cli/EditPlan.h"
#include "cli/FrameTimes.h"
#include "cli/Syntax.h"

namespace mvs::cli {
namespace {

struct RateCase {
    const char* text;
    std::int32_t num;
    std::uint32_t den;
};

TEST(Rates, ReadTheNamedRatesDecimalsAndRatios) {
    const RateCase cases[] = {{"29.97", 30000, 1001},
                              {"23.976", 24000, 1001},
                              {"59.94", 60000, 1001},
                              {"119.88", 120000, 1001},
                              {"12.5", 25, 2},
                              {"25.0", 25, 1},
                              {"30000/1001", 30000, 1001},
                              {"50", 50, 1}};
    for (const RateCase& c : cases) {
        const Fraction rate = ParseRate(c.text, "--fps");
        EXPECT_EQ(rate.num, c.num) << c.text;
        EXPECT_EQ(rate.den, c.den) << c.text;
    }
    EXPECT_EQ(RateText({30000, 1001}), "29.97");
    EXPECT_EQ(RateText({25, 1}), "25");
    EXPECT_EQ(RateText({25, 2}), "25/2");
    for (const char* bad : {"0.0", ".5", "5.", "1.2.3", "-2.5", "2.5e1", "1.1234567"}) {
        EXPECT_THROW(ParseRate(bad, "--fps"), UsageFailure) << bad;
    }
}

// Drop-frame timecode skips frame numbers 0 and 1 (0-3 at 59.94) at each
// minute but every tenth; non-drop counts every frame at the whole rate.
struct TimeCase {
    const char* text;
    Fraction fps;
    std::int32_t frame;
};

TEST(Times, CountFramesSecondsAndTimecodeAtTheRate) {
    const TimeCase cases[] = {
        {"48", {24, 1}, 48},
        {"2s", {25, 1}, 50},
        {"2s", {30000, 1001}, 60},
        {"00:00:01:05", {25, 1}, 30},
        {"00:00:59;29", {30000, 1001}, 1799},
        {"00:01:00;02", {30000, 1001}, 1800},
        {"00:10:00;00", {30000, 1001}, 17982},
        {"01:00:00;00", {30000, 1001}, 107892},
        {"00:01:00;04", {60000, 1001}, 3600},
        {"00:01:00:00", {30000, 1001}, 1800},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(ParseTime(c.text, c.fps, "--at"), c.frame)
            << c.text << " at " << c.fps.num << "/" << c.fps.den;
    }
    EXPECT_THROW(ParseTime("00:01:00;01", {30000, 1001}, "--at"), UsageFailure);
    EXPECT_THROW(ParseTime("00:00:01;00", {24000, 1001}, "--at"), UsageFailure);
    EXPECT_THROW(ParseTime("1.5", {25, 1}, "--at"), UsageFailure);
}

TEST(Times, LandAKeyAtTheEndTimeOnTheLastFrame) {
    const Fraction ntsc{30000, 1001};
    // 2s is 59.94 frames, both the duration's and the key's: the same time.
    const std::vector<FrameKey> timed =
        KeysOnFrames(ParseKeys("0:0,2s:100", ntsc), 60, TimePlace("2s", ntsc));
    EXPECT_EQ(timed.back().frame, 59);
    // A frame number, or a time short of the end, stays where it was written.
    EXPECT_EQ(KeysOnFrames(ParseKeys("0:0,60:100", ntsc), 60).back().frame, 60);
    EXPECT_EQ(KeysOnFrames(ParseKeys("0:0,0.1s:100", {25, 1}), 3).back().frame, 3);
    EXPECT_THROW(KeysOnFrames(ParseKeys("-1:0,5:100"), 10), UsageFailure);
}

// A clip's times in ticks of 1/1000 s, a frame at each start.
FrameTimes Times(std::vector<std::int64_t> starts, std::int64_t end) {
    return {std::move(starts), end, 1, 1000};
}

struct MapCase {
    const char* name;
    FrameTimes times;
    std::int64_t first;
    Fraction rate;
    std::vector<std::int64_t> shown;  // the frame at each output frame
};

TEST(FrameMaps, ShowTheFrameWhoseIntervalHoldsTheTime) {
    const MapCase cases[] = {
        {"Fifty_under_twenty_five", Times({0, 20, 40, 60, 80, 100}, 120), 0, {25, 1}, {0, 2, 4}},
        {"Twenty_five_under_fifty", Times({0, 40, 80}, 120), 0, {50, 1}, {0, 0, 1, 1, 2, 2}},
        {"From_a_later_first_frame", Times({0, 20, 40, 60, 80, 100}, 120), 1, {25, 1}, {1, 3, 5}},
        // A millisecond clock rounds 29.97's frames to 0, 33, 67, 100: the
        // nearest tick keeps each on its own frame.
        {"Rounded_clock", Times({0, 33, 67, 100}, 133), 0, {30000, 1001}, {0, 1, 2, 3}},
        {"Variable", Times({0, 80, 160, 200, 240}, 280), 0, {25, 1}, {0, 0, 1, 1, 2, 3, 4}},
    };
    for (const MapCase& c : cases) {
        std::vector<std::int64_t> shown;
        for (std::int64_t k = 0; k < OutputFrames(c.times, c.first, c.rate); ++k) {
            shown.push_back(FrameAtOutput(c.times, c.first, c.rate, k));
        }
        EXPECT_EQ(shown, c.shown) << c.name;
    }
    EXPECT_TRUE(Steady(Times({0, 33, 67, 100, 133}, 167)));
    EXPECT_FALSE(Steady(Times({0, 80, 160, 200, 240}, 280)));
}

// The cut at A's end or at --at, and the sound plan on the same frames:
// A's until the transition ends, B's from its start.
TEST(EditCuts, PlaceTheTransitionAndTheSound) {
    const Fraction pal{25, 1};
    const EditCut atEnd = CutEdit("2s", "", 100, 80, pal);
    EXPECT_EQ(atEnd.start, 50);
    EXPECT_EQ(atEnd.duration, 50);
    EXPECT_EQ(atEnd.frames, 130);
    const EditCut at = CutEdit("10", "00:00:01:00", 100, 80, pal);
    EXPECT_EQ(at.start, 25);
    EXPECT_EQ(at.frames, 105);
    const EditSound sound = PlanEditSound(at, pal);
    EXPECT_EQ(sound.aEnd, 35);
    EXPECT_EQ(sound.bStart, 25);
    EXPECT_EQ(sound.end, 105);
    EXPECT_THROW(CutEdit("81", "", 100, 80, pal), UsageFailure);
    EXPECT_THROW(CutEdit("10", "91", 100, 80, pal), UsageFailure);
}

}  // namespace
}  // namespace mvs::cli
