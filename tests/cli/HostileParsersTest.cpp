// Numbers and words at the edges of what the parsers take, through the real
// binary: a width, a frame number or a map parameter that would overflow,
// hang or draw nothing is refused in the tool's words, and a number near
// the top of its type still names the files it should.

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// One command line and what must be seen after it. The members with defaults come last, so a row
// can stop at the message and thereby demand that out/ stays empty.
struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the fixture's directory
    int status;
    // Matched as a substring, so an empty one accepts any output.
    const char* message;                 // key words on stderr
    // Null skips this check.
    const char* absent = nullptr;        // words that must not be there
    // Compared as a whole list, so an extra file fails the case as surely as a lacking one.
    std::vector<std::string> written{};  // what out/ holds afterwards
};

// Most rows are refused with status 2 for a bad value. The missing input clip gives 1, and the
// output numbering case succeeds. 2147483647 is the largest signed 32-bit integer, so the second
// frame shows whether numbering carries on to 2147483648 or wraps. In the last row, 1999999999
// hours at 2147483647 frames a second come to about 1.5e22 frames, more than 64 bits hold.
const Case kCases[] = {
    {"Pattern_width_of_a_billion_digits",
     {"sequence", "--layer", "@/layer.png", "--frames", "1", "--out", "@/out/w_%0999999999d.png"},
     2,
     "width is more than 32; pad it to 1..32 digits"},
    {"Pattern_width_beyond_32_bits",
     {"sequence", "--layer", "@/layer.png", "--frames", "1", "--out", "@/out/w_%02147483648d.png"},
     2,
     "width is more than 32"},
    {"Output_numbers_past_the_top_of_32_bits",
     {"sequence", "--layer", "@/layer.png", "--frames", "2", "--out-start", "2147483647", "--out",
      "@/out/w_%d.png"},
     0,
     "",
     nullptr,
     {"w_2147483647.png", "w_2147483648.png"}},
    {"Input_numbers_past_the_top_of_32_bits",
     {"sequence", "--layer", "@/clip_%d.png", "--start", "2147483647", "--frames", "2", "--out",
      "@/out/w_%d.png"},
     1,
     "clip_2147483648.png"},
    {"Noise_scale_beyond_the_integers",
     {"map", "noise:scale=5e18", "--size", "4x4", "--out", "@/out/m.png"},
     2,
     "map noise: scale = 5e+18 is out of range; scale must be 0.01..1000000 pixels"},
    {"Angle_beyond_any_turn",
     {"map", "linear:angle=1e308", "--size", "4x4", "--out", "@/out/m.png"},
     2,
     "angle must be -360..360 degrees"},
    {"Centre_far_outside_the_frame",
     {"map", "radial:cx=1e308", "--size", "4x4", "--out", "@/out/m.png"},
     2,
     "cx must be -100..100 widths"},
    {"Square_smaller_than_any_pixel",
     {"map", "checker:size=1e-320", "--size", "4x4", "--out", "@/out/m.png"},
     2,
     "size must be 0.01..1000000 pixels"},
    {"Angle_not_a_number",
     {"map", "linear:angle=nan", "--size", "4x4", "--out", "@/out/m.png"},
     2,
     "angle = nan is not a finite number",
     "did you mean"},
    {"Gradient_map_centre_infinite",
     {"render", "--layer", "@/layer.png", "--gradient", "radial:cy=-inf", "--out", "@/out/o.png"},
     2,
     "cy = -inf is not a finite number"},
    {"Map_larger_than_memory_allows",
     {"map", "radial", "--size", "20000x20000", "--out", "@/out/m.png"},
     2,
     "--size 20000x20000 is larger than a map is drawn"},
    {"Negative_frame",
     {"render", "--layer", "@/layer.png", "--frame", "-1", "--out", "@/out/o.png"},
     2,
     "--frame -1 is not a whole number of 0 or more"},
    {"Drop_frame_timecode",
     {"sequence", "--layer", "@/layer.png", "--frames", "10", "--keys", "0:0,00:00:00;05:50",
      "--out", "@/out/w_%d.png"},
     2,
     "is drop-frame timecode (with ';'), which counts frames only at 29.97, 59.94 or 119.88 "
     "fps, not at 24 fps; write HH:MM:SS:FF"},
    {"Timecode_of_billions_of_hours",
     {"sequence", "--layer", "@/layer.png", "--frames", "10", "--fps", "2147483647", "--keys",
      "0:0,1999999999:0:0:0:50", "--out", "@/out/w_%d.png"},
     2,
     "'1999999999:0:0:0:50' is not FRAME:PERCENT"},
};

class HostileParsers : public testing::TestWithParam<Case> {};

// Builds the inputs, runs the tool once, then checks status, messages and leftovers without
// stopping at the first mismatch.
TEST_P(HostileParsers, AreRefusedOrNamedRightAndLeaveNothingElse) {
    TempDir dir;
    // Outputs get a directory of their own, so the inputs beside it never count as leftovers.
    std::filesystem::create_directory(dir / "out");
    const Picture pixel = Row(4, TypeDesc::UINT8, {1, 2, 3, 255});
    Write(dir / "layer.png", pixel);
    // Only the first clip frame exists. The tool must therefore name clip_2147483648.png as the
    // one it lacks, which proves that the second number was formed correctly.
    Write(dir / "clip_2147483647.png", pixel);
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // Searching backwards from position 0 can match only the first character, so an @ further
        // along would stay as typed. Here "@/layer.png" becomes the directory's path followed by
        // "/layer.png".
        if (arg.rfind('@', 0) == 0) {
            arg = dir.Path().string() + arg.substr(1);
        }
    }

    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // A refusal must carry the tool's own prefix, which tells it from a crash or a message printed
    // by a library.
    if (GetParam().status != 0) {
        EXPECT_NE(run.err.find("morvenshutter: error: "), std::string::npos) << run.err;
    }
    if (GetParam().absent) {
        EXPECT_EQ(run.err.find(GetParam().absent), std::string::npos) << run.err;
    }
    // Holds for failures as well: when the second clip frame is missing, no output for the first
    // may remain.
    EXPECT_EQ(EntriesOf(dir / "out"), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileParsers, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
