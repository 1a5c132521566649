// Bad input on the real binary: a clear message, a non-zero status, and no
// file written, partial or whole.

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/cli/Robustness.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// Runs the command-line tool on inputs it must refuse and checks how it refuses them. Two tables
// pair a test name with a function that builds the argument list and the error text expected. The
// parameterised tests make a fresh directory, fill it through WriteFixture, build the arguments
// from its path, run the tool and look at status, stderr and the output folder. The first table
// looks for a fragment of the message, while the second demands status 2 and an exact first line.
// A last test, outside the tables, checks that a failed run leaves an existing output as it was.
struct BadCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Arguments, given the directory that holds the fixture's files.
    std::function<std::vector<std::string>(const TempDir&)> args;
    // Searched for anywhere in stderr, so a fragment is enough; it must not be empty, since an
    // empty string is found in any output.
    const char* message;
};

// Supplies the fixture's layer and an output inside "out", the folder the tests later expect to
// find empty, so that a case need only name the option that is at fault.
std::vector<std::string> Render(const TempDir& d, std::vector<std::string> extra) {
    std::vector<std::string> args = {"render", "--layer", d / "layer.png", "--out",
                                     d / "out/o.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Ten frames are asked for, numbered 0 to 9; the range cases below rely on that count for the
// "frames 0-9" in their messages.
std::vector<std::string> Sequence(const TempDir& d, std::vector<std::string> extra) {
    std::vector<std::string> args = {"sequence", "--layer", d / "layer.png",     "--frames",
                                     "10",       "--out",   d / "out/f_%04d.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const BadCase kBadCases[] = {
    {"Missing_layer",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "nope.png", "--out",
                                         d / "out/o.png"};
     },
     "nope.png: no such file"},
    {"Unreadable_layer",
     [](const TempDir& d) {
         // The file exists and has a picture's extension, but holds plain text, so the failure has
         // to come from reading it, not from looking it up.
         return std::vector<std::string>{"render", "--layer", d / "garbage.png", "--out",
                                         d / "out/o.png"};
     },
     "cannot read"},
    {"Layer_not_an_image",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "notes.txt", "--out",
                                         d / "out/o.png"};
     },
     "notes.txt"},
    {"Layer_is_a_directory",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "folder", "--out",
                                         d / "out/o.png"};
     },
     "folder: it is a directory, not an image file"},
    {"Layer_is_a_named_pipe",
     [](const TempDir& d) {
         // The fixture opens no writer for this pipe, and opening a FIFO for reading normally
         // blocks until one appears, so the tool has to recognise the file type first or the test
         // would hang.
         return std::vector<std::string>{"render", "--layer", d / "pipe", "--out", d / "out/o.png"};
     },
     "pipe: it is a named pipe (FIFO), not an image file"},
    {"Layer_is_a_device",
     [](const TempDir& d) {
         // A real device outside the fixture. Reading it never reaches an end, so it too must be
         // refused by type and not by content.
         return std::vector<std::string>{"render", "--layer", "/dev/zero", "--out",
                                         d / "out/o.png"};
     },
     "/dev/zero: it is a device, not an image file"},
    {"Layer_frame_is_a_directory",
     [](const TempDir& d) {
         // The placeholder expands to folder_0 for frame 0, a directory the fixture makes, so the
         // check must also cover names that come out of a pattern.
         return std::vector<std::string>{"sequence", "--layer", d / "folder_%d",     "--frames",
                                         "1",        "--out",   d / "out/f_%04d.png"};
     },
     "folder_0 (layer of frame 0): it is a directory"},
    {"Image_larger_than_the_side_limit",
     [](const TempDir& d) {
         // At 8 bits and four channels this size would take 40 GB of pixels, so the refusal has to
         // rest on the stated dimensions, before the picture is decoded.
         return Render(d, {"--gradient", d / "huge.png"});
     },
     "100000x100000 is larger than the limit of 32768 pixels a side"},
    {"Side_limit_is_a_setting",
     [](const TempDir& d) {
         // The fixture's layer is 2 pixels wide and 1 high, so a limit of 1 is the largest that
         // still refuses it.
         return Render(d, {"--max-side", "1"});
     },
     "2x1 is larger than the limit of 1 pixel a side"},
    {"Pixel_budget_is_a_setting",
     [](const TempDir& d) {
         // 2000 x 1000 is 2,000,000 pixels, twice the budget given here, while both sides are far
         // below 32768, so the side limit cannot be what refuses it.
         return Render(d, {"--gradient", d / "wide.png", "--max-megapixels", "1"});
     },
     "2000x1000 is more than the limit of 1 megapixel"},
    {"Missing_gradient",
     [](const TempDir& d) {
         return Render(d, {"--gradient", d / "nope.png"});
     },
     "nope.png: no such file"},
    {"Unreadable_background",
     [](const TempDir& d) {
         return Render(d, {"--over", d / "garbage.png"});
     },
     "garbage.png"},
    {"Unsupported_output_format",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "layer.png", "--out",
                                         d / "out/o.xyz"};
     },
     "no image format for the extension '.xyz'"},
    {"Output_directory_under_a_file",
     [](const TempDir& d) {
         // The parent of the output is a regular file, so the directory can be neither used nor
         // created.
         return std::vector<std::string>{"render", "--layer", d / "layer.png", "--out",
                                         d / "notes.txt/o.png"};
     },
     "notes.txt is not a directory"},
    {"Pattern_without_frame_number",
     [](const TempDir& d) {
         // Two frames would go to the same file name without a placeholder to tell them apart.
         return std::vector<std::string>{"sequence", "--layer", d / "layer.png", "--frames",
                                         "2",        "--out",   d / "out/o.png"};
     },
     "needs exactly one frame number placeholder"},
    {"Completion_not_a_number",
     [](const TempDir& d) {
         return Render(d, {"--completion", "abc"});
     },
     "--completion = abc"},
    {"Completion_above_range",
     [](const TempDir& d) {
         return Render(d, {"--completion", "150"});
     },
     "--completion 150 is outside the valid range 0..100 %"},
    {"Softness_below_range",
     [](const TempDir& d) {
         return Render(d, {"--softness", "-1"});
     },
     "--softness -1 is outside the valid range"},
    {"Blur_above_range",
     [](const TempDir& d) {
         // Half a pixel past the upper bound, which also shows that the fraction is kept in the
         // message and not rounded to 100.
         return Render(d, {"--blur", "100.5"});
     },
     "--blur 100.5 is outside the valid range 0..100 px"},
    {"Unknown_property",
     [](const TempDir& d) {
         return Render(d, {"--property", "purple"});
     },
     "--property purple is not one of red, green, blue, alpha, luminance, lightness, hue, "
     "saturation"},
    {"Depth_not_8_or_16",
     [](const TempDir& d) {
         return Render(d, {"--depth", "12"});
     },
     "--depth"},
    {"Downsample_zero",
     [](const TempDir& d) {
         // Only the first ratio is zero; the second is valid, so one bad half is enough for a
         // refusal.
         return Render(d, {"--downsample", "0/1,1/1"});
     },
     "is not a positive ratio"},
    {"Range_backwards",
     [](const TempDir& d) {
         // Both ends lie within 0 to 9, which leaves their order as the only thing wrong.
         return Sequence(d, {"--range", "5-2"});
     },
     "--range 5-2 is not inside frames 0-9"},
    {"Range_past_the_end",
     [](const TempDir& d) {
         // The start is valid and the end is one past the last frame, 9, so this catches a bound
         // that is off by one.
         return Sequence(d, {"--range", "8-10"});
     },
     "--range 8-10 is not inside frames 0-9"},
    {"Keys_out_of_order",
     [](const TempDir& d) {
         // Frame 10 is also past the end of the ten-frame sequence, yet the message expected is
         // the one about order.
         return Sequence(d, {"--keys", "0:0,10:50,5:100"});
     },
     "--keys out of order: frame 5 comes after frame 10"},
    {"Key_above_range",
     [](const TempDir& d) {
         return Sequence(d, {"--keys", "0:0,9:120"});
     },
     "Completion 120 is outside the valid range"},
    {"Missing_pattern_frame",
     [](const TempDir& d) {
         // Frames 0 and 1 exist and frame 2 does not, so the fault lies behind two good frames;
         // the output folder must still end up empty.
         return std::vector<std::string>{"sequence", "--layer", d / "clip_%04d.png", "--frames",
                                         "3",        "--out",   d / "out/f_%04d.png"};
     },
     "clip_0002.png (layer of frame 2): no such file"},
    {"Module_missing",
     [](const TempDir& d) {
         return Render(d, {"--module", d / "nope.so"});
     },
     "cannot load module"},
    {"Module_not_loadable",
     [](const TempDir& d) {
         // Unlike the case before, the file exists but is text and not a shared library; the same
         // message is expected.
         return Render(d, {"--module", d / "notes.txt"});
     },
     "cannot load module"},
    {"Module_registers_nothing",
     [](const TempDir& d) {
         // The path comes from a macro that must be defined when this test is compiled. Here
         // loading has to succeed, since the message expected concerns registration.
         return Render(d, {"--module", MVS_SILENT_MODULE});
     },
     "did not register an effect"},
};

// Makes the files both tables refer to. The cases depend on what is absent as well: nope.png,
// nope.so and clip_0002.png must not be added. The stream temporaries close at the end of their
// statements, so the contents are on disk before the tool starts.
void WriteFixture(const TempDir& dir) {
    std::filesystem::create_directory(dir / "out");
    // Four channels and eight values give two opaque pixels in one row, the "2x1" that the side
    // limit case expects.
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    Write(dir / "clip_0000.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    Write(dir / "clip_0001.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    std::ofstream(dir / "garbage.png") << "not a picture";
    std::ofstream(dir / "notes.txt") << "some notes";
    std::ofstream(dir / "huge.png", std::ios::binary) << PngHeaderOnly(100000, 100000);
    std::ofstream(dir / "wide.png", std::ios::binary) << PngHeaderOnly(2000, 1000);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "folder_0");
    mkfifo((dir / "pipe").c_str(), 0644);
}

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsRefusedWithAMessageAndNoOutput) {
    TempDir dir;
    WriteFixture(dir);

    const ToolRun run = RunTool(GetParam().args(dir));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // An uncaught exception also ends in a non-zero status, but the C++ runtime then prints
    // "terminate called"; this check tells such a crash from a proper refusal.
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    // Covers partial and temporary files too, as any entry left in the folder fails the test.
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Wrong values in the tool's own words, exit status 2, with the near name
// when there is one, and nothing written.
struct MessageCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
    const char* message;  // the whole message after "morvenshutter: error: "
};

const MessageCase kMessageCases[] = {
    {"Fit_misspelt",
     [](const TempDir& d) {
         // 'fil' is one letter away from both 'fit' and 'fill', so this case also pins which of
         // two equally near names is suggested.
         return Render(d, {"--fit", "fil"});
     },
     "--fit fil is not one of stretch, fit, fill, did you mean 'fill'?"},
    {"Threads_zero",
     [](const TempDir& d) {
         // Zero is a whole number but below 1; it shares its wording with text that is no number
         // at all, as in the next case.
         return Render(d, {"--threads", "0"});
     },
     "--threads 0 is not a whole number of 1 or more"},
    {"Jobs_not_a_number",
     [](const TempDir& d) {
         return Sequence(d, {"--jobs", "many"});
     },
     "--jobs many is not a whole number of 1 or more"},
    {"Depth_twelve",
     [](const TempDir& d) {
         // The first table has the same input but looks only for the option's name; here the full
         // line is fixed, including that no near name is offered.
         return Render(d, {"--depth", "12"});
     },
     "--depth 12 is not one of 8, 16"},
    {"Ease_unknown",
     [](const TempDir& d) {
         // Two neighbouring letters of 'inout' are swapped, and the hint must prefer it to the
         // shorter 'in' and 'out'.
         return Sequence(d, {"--ease", "inuot"});
     },
     "--ease inuot is not one of linear, in, out, inout, did you mean 'inout'?"},
    {"Property_misspelt",
     [](const TempDir& d) {
         return Render(d, {"--property", "hu"});
     },
     "--property hu is not one of red, green, blue, alpha, luminance, lightness, hue, "
     "saturation, did you mean 'hue'?"},
    {"Completion_out_of_range",
     [](const TempDir& d) {
         return Render(d, {"--completion", "150"});
     },
     "--completion 150 is outside the valid range 0..100 %"},
    {"Quality_not_a_number",
     [](const TempDir& d) {
         return Sequence(d, {"--quality", "good"});
     },
     "--quality = good is not a number"},
    {"Option_misspelt",
     [](const TempDir& d) {
         return Render(d, {"--propery", "red"});
     },
     "unknown option --propery, did you mean '--property'?"},
    {"Gradient_misspelt_map",
     [](const TempDir& d) {
         // A bare word may be a file or a built-in map, so the message covers both, whereas the
         // missing nope.png in the first table is reported as a file.
         return Render(d, {"--gradient", "radail"});
     },
     "'radail' is neither a file nor a built-in map, did you mean 'radial'?"},
    {"Map_parameter_misspelt",
     [](const TempDir& d) {
         // The map's name and the number 90 are fine; only the parameter's name is wrong, so the
         // hint comes from that map's own parameters.
         return Render(d, {"--gradient", "clock:strat=90"});
     },
     "map clock: 'strat=90' is not one of its parameters (start, cw, ccw) with a number, did you "
     "mean 'start'?"},
    {"Background_misspelt",
     [](const TempDir& d) {
         return Render(d, {"--background", "blak"});
     },
     "--background 'blak' is not #rrggbb or a colour name, did you mean 'black'?"},
    {"Keys_bad_seconds",
     [](const TempDir& d) {
         // With 's' in place of 'x' this would be the seconds form; the unknown unit makes it fit
         // none of the three.
         return Sequence(d, {"--keys", "1.5x:50"});
     },
     "--keys: '1.5x:50' is not FRAME:PERCENT, SECONDSs:PERCENT or HH:MM:SS:FF:PERCENT"},
    {"Frames_needed_for_an_image_layer",
     [](const TempDir& d) {
         // Spelt out because Sequence would add --frames, the very option that has to be absent.
         return std::vector<std::string>{"sequence", "--layer", d / "layer.png", "--out",
                                         d / "out/f_%04d.png"};
     },
     "--frames is needed unless the layer is a movie or a pattern"},
    {"Movie_out_of_render",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "layer.png", "--out",
                                         d / "out/o.mp4"};
     },
     "render writes one image; use 'sequence' to write a movie"},
    {"Codec_unknown",
     [](const TempDir& d) {
         // A frame count is given so that the run is not refused for lacking one before the codec
         // is looked at.
         return std::vector<std::string>{"sequence", "--layer", d / "layer.png",
                                         "--frames", "2",       "--codec",
                                         "nope",     "--out",   d / "out/o.mkv"};
     },
     "--codec nope is not a video encoder of this FFmpeg"},
    {"Map_size_malformed",
     [](const TempDir& d) {
         return std::vector<std::string>{"map", "radial", "--size", "64", "--out", d / "out/m.png"};
     },
     "--size '64' is not a size WIDTHxHEIGHT"},
};

class Messages : public testing::TestWithParam<MessageCase> {};

// Compares the whole first line of stderr, so a warning printed ahead of the error would fail the
// test, while lines after it are free. If there is no line break, find returns npos and substr
// takes the entire text.
TEST_P(Messages, SayWhatIsWrongAndExitTwo) {
    TempDir dir;
    WriteFixture(dir);
    const ToolRun run = RunTool(GetParam().args(dir));
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string prefix = "morvenshutter: error: ";
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), prefix + GetParam().message) << run.err;
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Values, Messages, testing::ValuesIn(kMessageCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The output already exists when the run fails on its missing gradient. Its pixels must be
// unchanged, and the directory must list just the two files written here, which rules out a
// leftover temporary file. WriteFixture is not used because its files would appear in that list.
TEST(BadInput, FailedRunLeavesAnEarlierOutputWhole) {
    TempDir dir;
    const Picture layer = Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255});
    Write(dir / "layer.png", layer);
    Write(dir / "o.png", layer);
    const ToolRun run = RunTool({"render", "--layer", dir / "layer.png", "--gradient",
                                 dir / "nope.png", "--out", dir / "o.png"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(Read(dir / "o.png").values, layer.values);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"layer.png", "o.png"}));
}

}  // namespace
}  // namespace mvs::cli::test
