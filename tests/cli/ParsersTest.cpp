// The small value syntaxes of the options: what they accept and what they
// refuse with a message naming the problem.

#include <functional>

#include <gtest/gtest.h>

#include "cli/FramePattern.h"
#include "cli/Syntax.h"

namespace mvs::cli {
namespace {

TEST(Fractions, AcceptPositiveRatios) {
    const Fraction half = ParseFraction("1/2", "--pixel-aspect");
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2u);
    const Fraction whole = ParseFraction("3", "--pixel-aspect");
    EXPECT_EQ(whole.num, 3);
    EXPECT_EQ(whole.den, 1u);

    const auto [x, y] = ParseDownsample("1/2,1/4");
    EXPECT_EQ(x.den, 2u);
    EXPECT_EQ(y.den, 4u);
    const auto [bothX, bothY] = ParseDownsample("1/3");
    EXPECT_EQ(bothX.den, 3u);
    EXPECT_EQ(bothY.den, 3u);
}

struct Refusal {
    const char* name;
    std::function<void()> parse;
    const char* message;
};

const Refusal kRefusals[] = {
    {"Zero_numerator", [] { ParseFraction("0/1", "--fps"); },
     "--fps '0/1' is not a positive ratio"},
    {"Zero_denominator", [] { ParseFraction("1/0", "--fps"); }, "not a positive ratio"},
    {"Negative", [] { ParseFraction("-1/2", "--fps"); }, "not a positive ratio"},
    {"Not_a_number", [] { ParseFraction("a/b", "--fps"); }, "not a positive ratio"},
    {"Three_parts", [] { ParseFraction("1/2/3", "--fps"); }, "not a positive ratio"},
    {"Trailing_text", [] { ParseFraction("24fps", "--fps"); }, "not a positive ratio"},
    {"Three_downsample_ratios", [] { ParseDownsample("1/2,1/2,1/2"); }, "not NX/DX,NY/DY"},
    {"Empty_second_ratio", [] { ParseDownsample("1/2,"); }, "--downsample '' is not"},
    {"Key_without_colon", [] { ParseKeys("0:0,10"); }, "'10' is not FRAME:PERCENT"},
    {"Key_value_not_a_number", [] { ParseKeys("0:abc"); }, "'0:abc' is not FRAME:PERCENT"},
    {"Key_value_nan", [] { ParseKeys("0:nan"); }, "is not FRAME:PERCENT"},
    {"Keys_out_of_order", [] { ParseKeys("0:0,10:50,5:100"); },
     "--keys out of order: frame 5 comes after frame 10"},
    {"Keys_on_one_frame", [] { ParseKeys("4:0,4:100"); }, "out of order"},
    {"Range_backwards", [] { ParseRange("5-2", 10); }, "--range 5-2 is not inside frames 0-9"},
    {"Range_past_the_end", [] { ParseRange("0-10", 10); }, "not inside frames 0-9"},
    {"Range_negative", [] { ParseRange("-1-3", 10); }, "--range -1-3 is not inside"},
    {"Range_not_numbers", [] { ParseRange("a-b", 10); }, "'a-b' is not A-B"},
    {"Pattern_without_placeholder", [] { FramePattern("out/wipe.png"); },
     "'out/wipe.png' needs exactly one frame number placeholder"},
    {"Pattern_with_two", [] { FramePattern("a_%d_%d.png"); }, "needs exactly one"},
    {"Pattern_not_a_number", [] { FramePattern("a_%s.png"); }, "needs exactly one"},
    {"Pattern_space_padded", [] { FramePattern("a_%4d.png"); }, "needs exactly one"},
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheProblem) {
    try {
        GetParam().parse();
        FAIL() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(GetParam().message), std::string::npos)
            << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Values, Refusals, testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Keys, KeepFramesAndPercentInOrder) {
    const std::vector<FrameKey> keys = ParseKeys("-5:0,0:12.5,47:100");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].frame, -5);
    EXPECT_EQ(keys[1].percent, 12.5);
    EXPECT_EQ(keys[2].frame, 47);
}

TEST(Ranges, TakeOneFrameOrBothEnds) {
    const FrameRange one = ParseRange("3", 10);
    EXPECT_EQ(one.first, 3);
    EXPECT_EQ(one.last, 3);
    const FrameRange chunk = ParseRange("0-9", 10);
    EXPECT_EQ(chunk.first, 0);
    EXPECT_EQ(chunk.last, 9);
}

TEST(FramePatterns, PadTheFrameNumber) {
    EXPECT_EQ(FramePattern("out/wipe_%04d.png").At(7), "out/wipe_0007.png");
    EXPECT_EQ(FramePattern("out/wipe_%04d.png").At(12345), "out/wipe_12345.png");
    EXPECT_EQ(FramePattern("f%d.exr").At(12), "f12.exr");
    EXPECT_TRUE(FramePattern::Looks("clip_%04d.png"));
    EXPECT_FALSE(FramePattern::Looks("clip.png"));
}

}  // namespace
}  // namespace mvs::cli
