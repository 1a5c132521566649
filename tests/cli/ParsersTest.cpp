// The small value syntaxes of the options: what they accept and what they
// refuse with a message naming the problem.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/FramePattern.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// The word operations under the syntaxes: an empty field is kept (so
// "0:0,,9:100" is refused, not read as two keys), and case is ASCII's.
TEST(Words, KeepEmptyFieldsAndChangeOnlyAsciiCase) {
    using Views = std::vector<std::string_view>;
    // The number of fields is the number of separators plus one, so ",a," gives three and even an
    // empty text gives one empty field, never an empty list.
    EXPECT_EQ(Fields("a,,b", ','), (Views{"a", "", "b"}));
    EXPECT_EQ(Fields(",a,", ','), (Views{"", "a", ""}));
    EXPECT_EQ(Fields("", ','), (Views{""}));
    // Unlike Fields, a run of blanks, tabs or newlines counts as one separator here, and blanks at
    // either end add nothing, so a text of blanks alone gives an empty list.
    EXPECT_EQ(Words("  --layer\tx.png\n--out "),
              (std::vector<std::string>{"--layer", "x.png", "--out"}));
    EXPECT_TRUE(Words(" \t").empty());
    // In Latin-1, 0xC9 and 0xE9 are the two cases of one accented letter. Both must pass through
    // unchanged, since in UTF-8 such a byte is part of a longer sequence that a case change would
    // corrupt.
    EXPECT_EQ(Lower("AbZ\xC9"), "abz\xC9");
    EXPECT_EQ(Upper("abz\xE9"), "ABZ\xE9");
    EXPECT_TRUE(EqualsIgnoringCase("Main10", "mAIN10"));
    EXPECT_FALSE(EqualsIgnoringCase("main", "main10"));
    // The prefix is the second argument. A text shorter than its prefix does not match, even when
    // all its letters agree.
    EXPECT_TRUE(StartsIgnoringCase("LINEAR:angle=3", "lin"));
    EXPECT_FALSE(StartsIgnoringCase("li", "lin"));
    EXPECT_EQ(Joined({"png", "tga", "exr"}, "|"), "png|tga|exr");
}

// A ratio without a slash gets the denominator 1. The second argument is the option's name, which
// the parser puts into its refusals, as the "--fps '0/1'" row below shows.
TEST(Fractions, AcceptPositiveRatios) {
    const Fraction half = ParseFraction("1/2", "--pixel-aspect");
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2u);
    const Fraction whole = ParseFraction("3", "--pixel-aspect");
    EXPECT_EQ(whole.num, 3);
    EXPECT_EQ(whole.den, 1u);

    // Two ratios are horizontal, then vertical; a single one applies to both axes.
    const auto [x, y] = ParseDownsample("1/2,1/4");
    EXPECT_EQ(x.den, 2u);
    EXPECT_EQ(y.den, 4u);
    const auto [bothX, bothY] = ParseDownsample("1/3");
    EXPECT_EQ(bothX.den, 3u);
    EXPECT_EQ(bothY.den, 3u);
}

// The call is wrapped in a function so that it throws inside the test body, where it can be
// caught, and not while the table is being built. The message is a fragment of the expected text,
// and the name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct Refusal {
    const char* name;
    std::function<void()> parse;
    const char* message;
};

// Some rows pin down which check refuses, not just that one does. "-1-3" is read as the range from
// -1 to 3 and refused for its position, while "a-b" is refused for its form. Keys must strictly
// increase, so two on one frame count as out of order.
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
    {"Pattern_two_runs_of_hashes", [] { FramePattern("a_##_##.png"); }, "needs exactly one"},
    {"Pattern_hashes_and_percent", [] { FramePattern("a_##_%d.png"); }, "needs exactly one"},
    {"Key_seconds_not_a_number", [] { ParseKeys("xs:10"); }, "'xs:10' is not FRAME:PERCENT"},
    {"Timecode_frames_past_the_rate",
     [] {
         // At 24 frames a second the frames field runs from 0 to 23, so 24 is the first value
         // refused. The number after the last colon is the percent.
         ParseKeys("00:00:01:24:10", {24, 1});
     },
     "HH:MM:SS:FF:PERCENT"},
    {"Timecode_minutes_past_59", [] { ParseKeys("00:60:00:00:10"); }, "is not FRAME:PERCENT"},
    {"Timecode_too_few_fields", [] { ParseKeys("00:01:12:100"); }, "is not FRAME:PERCENT"},
    {"Seconds_out_of_order",
     [] {
         // Order is checked after conversion to frames, which lets one list mix units: 1s at 24
         // fps is frame 24, and the plain 12 after it goes backwards.
         ParseKeys("1s:0,12:50", {24, 1});
     },
     "out of order: frame 12 comes after frame 24"},
    {"Colour_short_hex", [] { ParseColour("#12345"); }, "'#12345' is not a colour #rrggbb"},
    {"Colour_not_hex", [] { ParseColour("#gg0000"); }, "is not a colour"},
    {"Colour_unknown_name", [] { ParseColour("blak"); }, "did you mean 'black'?"},
    {"Size_without_x", [] { ParseSize("640", "--size"); }, "--size '640' is not a size"},
    {"Size_zero", [] { ParseSize("0x10", "--size"); }, "is not a size WIDTHxHEIGHT"},
};

class Refusals : public testing::TestWithParam<Refusal> {};

// Only a Failure counts as a refusal; an exception of another type is not caught here and fails
// the test. FAIL returns from the body when the parser accepts the text.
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

// A key may lie before frame 0, unlike a range, which must stay inside the sequence. The percent
// 12.5 is exact in binary, so comparing it for equality is sound.
TEST(Keys, KeepFramesAndPercentInOrder) {
    const std::vector<FrameKey> keys = ParseKeys("-5:0,0:12.5,47:100");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].frame, -5);
    EXPECT_EQ(keys[1].percent, 12.5);
    EXPECT_EQ(keys[2].frame, 47);
}

// Both ends are inclusive and the second argument is a frame count, so with 10 frames the last
// valid end is 9.
TEST(Ranges, TakeOneFrameOrBothEnds) {
    const FrameRange one = ParseRange("3", 10);
    EXPECT_EQ(one.first, 3);
    EXPECT_EQ(one.last, 3);
    const FrameRange chunk = ParseRange("0-9", 10);
    EXPECT_EQ(chunk.first, 0);
    EXPECT_EQ(chunk.last, 9);
}

// Keys in frames, seconds (rounded to the nearest frame) and non-drop
// timecode (frames counted at the whole rate).
struct KeyCase {
    const char* text;
    Fraction fps;
    std::int32_t frame;
};

// Timecode counts whole frames per second: 00:00:01:12 is 24 + 12 = 36 at 24 fps, but 30 + 12 = 42
// at 30000/1001, whose whole rate is 30. Seconds use the exact ratio instead. The long timecode is
// 3723 seconds at 25 fps plus 4 frames, frame 93079.
TEST(Keys, ReadSecondsAndTimecodeAtTheRate) {
    const KeyCase cases[] = {
        {"1.5s:50", {24, 1}, 36},
        {"1.5s:50", {30000, 1001}, 45},  // 44.955
        {"0.02s:50", {25, 1}, 1},        // 0.5 frames, half away from zero
        {"-1s:50", {24, 1}, -24},
        {"00:00:01:12:50", {24, 1}, 36},
        {"00:00:01:12:50", {30000, 1001}, 42},
        {"01:02:03:04:50", {25, 1}, ((1 * 60 + 2) * 60 + 3) * 25 + 4},
        {"7:50", {30000, 1001}, 7},
    };
    for (const KeyCase& c : cases) {
        const std::vector<FrameKey> keys = ParseKeys(c.text, c.fps);
        ASSERT_EQ(keys.size(), 1u) << c.text;
        // The rate is printed too, because the same key text appears in the table at more than one
        // rate.
        EXPECT_EQ(keys[0].frame, c.frame) << c.text << " at " << c.fps.num << "/" << c.fps.den;
        EXPECT_EQ(keys[0].percent, 50.0) << c.text;
    }
}

// In the short form each digit is doubled, so "#1a3" equals "#11aa33". Hex digits and colour names
// are read in either case.
TEST(Colours, ReadHexAndNames) {
    const Colour orange = ParseColour("#FF8000");
    EXPECT_EQ(orange.r, 255);
    EXPECT_EQ(orange.g, 128);
    EXPECT_EQ(orange.b, 0);
    const Colour shortHex = ParseColour("#1a3");
    EXPECT_EQ(shortHex.r, 0x11);
    EXPECT_EQ(shortHex.g, 0xAA);
    EXPECT_EQ(shortHex.b, 0x33);
    EXPECT_EQ(ParseColour("White").g, 255);
    EXPECT_EQ(ParseColour("black").r, 0);
}

// An empty result means no suggestion. "l" begins both luminance and lightness, so neither is
// offered, and "12" gets nothing although "16" is one character away. "fil" is one edit from both
// "fit" and "fill"; the name it begins wins, even though "fit" is listed first.
TEST(ClosestNames, SuggestOnlyClearSlips) {
    const std::vector<std::string> properties = {"red",       "green",     "blue", "alpha",
                                                 "luminance", "lightness", "hue",  "saturation"};
    EXPECT_EQ(ClosestName("hu", properties), "hue");
    EXPECT_EQ(ClosestName("lumi", properties), "luminance");  // a prefix of one
    EXPECT_EQ(ClosestName("saturaton", properties), "saturation");
    EXPECT_EQ(ClosestName("Gren", properties), "green");
    EXPECT_EQ(ClosestName("l", properties), "");  // a prefix of two
    EXPECT_EQ(ClosestName("purple", properties), "");
    EXPECT_EQ(ClosestName("12", {"8", "16"}), "");  // numbers are not slips
    EXPECT_EQ(DidYouMean("fil", {"stretch", "fit", "fill"}), ", did you mean 'fill'?");
}

// The width is a minimum: 12345 outgrows %04d and keeps all its digits. A run of hashes pads to
// its own length, so "####" acts as %04d and a single "#" adds no zeros. For a name without a
// placeholder Looks returns false, where the constructor throws.
TEST(FramePatterns, PadTheFrameNumber) {
    EXPECT_EQ(FramePattern("out/wipe_%04d.png").At(7), "out/wipe_0007.png");
    EXPECT_EQ(FramePattern("out/wipe_%04d.png").At(12345), "out/wipe_12345.png");
    EXPECT_EQ(FramePattern("f%d.exr").At(12), "f12.exr");
    EXPECT_TRUE(FramePattern::Looks("clip_%04d.png"));
    EXPECT_FALSE(FramePattern::Looks("clip.png"));
    EXPECT_EQ(FramePattern("clip.####.exr").At(7), "clip.0007.exr");
    EXPECT_EQ(FramePattern("clip.#.exr").At(42), "clip.42.exr");
    EXPECT_TRUE(FramePattern::Looks("clip.####.exr"));
}

}  // namespace
}  // namespace mvs::cli
