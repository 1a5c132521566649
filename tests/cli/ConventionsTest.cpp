// The field's habits through the real binary: #### patterns with first
// input and output numbers, keys warned about, layers that change size,
// flattening where the output has no alpha, the map command, and help and
// about texts that come from the module.

#include <gtest/gtest.h>

#include "cli/Maps.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// Runs the command line tool as a separate process on tiny pictures written to the test's own
// directory, then judges it by the files it leaves and the text it prints. Tests that expect a run
// to succeed go through Tool, while the refused run uses RunTool so that its exit status can be
// examined. Two parameterised suites derive from the same fixture and append each case's options
// to a common argument list. Where a correct picture is hard to state outright, a second run or an
// in-process drawing supplies the reference.
class Conventions : public SucceedingRuns {};

TEST_F(Conventions, HashPatternsStartWhereAskedInAndOut) {
    // Each frame has its own colour, 50, 100 or 150, so an input taken one number too early or too
    // late shows up in the comparison below.
    for (int k = 1; k <= 3; ++k) {
        const double c = 50.0 * k;
        Write(dir / Format("clip.{:04d}.png", k),
              Row(4, TypeDesc::UINT8, {c, 1, 2, 255, 3, c, 4, 90}));
    }
    // Completion 0 must leave the layer untouched, so the outputs can be compared with the inputs
    // value for value. Inputs 1 to 3 become outputs 101 to 103.
    Tool({"sequence", "--layer", dir / "clip.####.png", "--start", "1", "--frames", "3",
          "--completion", "0", "--out-start", "101", "--out", dir / "out_%d.png"});
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Read(dir / Format("out_{}.png", 101 + k)).values,
                  Read(dir / Format("clip.{:04d}.png", k + 1)).values)
            << k;
    }
    // The numbers on either side of 101 to 103 must not exist, which catches an output range that
    // is shifted or one frame too long.
    EXPECT_FALSE(std::filesystem::exists(dir / "out_100.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_104.png"));

    // Without --frames: the files there are from --start on.
    const ToolRun counted = Tool({"sequence", "--layer", dir / "clip.####.png", "--start", "2",
                                  "--completion", "0", "--out", dir / "counted_%d.png"});
    // Files 1 to 3 exist and the run starts at 2, which leaves two frames. The message counts them
    // from 0, not from the file numbers.
    EXPECT_NE(counted.err.find("2 frames (0-1)"), std::string::npos) << counted.err;
}

TEST_F(Conventions, LayerFramesOfAnotherSizeAreRefusedNamingTheFrame) {
    Write(dir / "clip_0000.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    Write(dir / "clip_0001.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    // Twelve values in four channels make three pixels, against two in the earlier frames.
    Write(dir / "clip_0002.png",
          Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
    std::filesystem::create_directory(dir / "out");
    const ToolRun run = RunTool({"sequence", "--layer", dir / "clip_%04d.png", "--frames", "3",
                                 "--out", dir / "out/f_%04d.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("layer " + dir / "clip_0002.png" + " is 3x1, but " +
                           dir / "clip_0000.png" + " is 2x1"),
              std::string::npos)
        << run.err;
    // Frames 0 and 1 are fine on their own, yet nothing may remain of them: a refused sequence
    // leaves no partial output behind.
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

struct KeyWarning {
    const char* name;
    std::vector<std::string> args;
    const char* warning;  // empty: none expected
};

class KeyWarnings : public Conventions, public testing::WithParamInterface<KeyWarning> {};

TEST_P(KeyWarnings, NameKeysBeyondTheFramesAndFramesBeyondTheKeys) {
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255}));
    std::vector<std::string> args = {"sequence", "--layer", dir / "layer.png", "--frames",
                                     "10",       "--out",   dir / "f_%d.png"};
    // Ten frames are numbered 0 to 9, and the warnings in the cases are worded against that last
    // frame 9.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ToolRun run = Tool(args);
    // A case without a warning demands that the word appears nowhere in the error output, so an
    // unrelated warning fails it too.
    if (*GetParam().warning == '\0') {
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(GetParam().warning), std::string::npos) << run.err;
    }
}

// Keys may be given as frames, seconds or timecode, and all have to land on frame numbers before
// they are compared with the range. At 24 frames a second 0.25s is frame 6, so frames 7-9 hold its
// value; the timecode ending in 09 is frame 9 and covers the run exactly.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyWarnings,
    testing::Values(KeyWarning{"Key_past_the_end",
                               {"--keys", "0:0,12:100"},
                               "warning: the key at frame 12 is beyond the last frame 9"},
                    KeyWarning{"Frames_past_the_last_key",
                               {"--keys", "0:0,5:100"},
                               "warning: frames 6-9 are after the last key and hold its 100 %"},
                    KeyWarning{"Seconds_key_early",
                               {"--keys", "0:0,0.25s:40", "--fps", "24"},
                               "warning: frames 7-9 are after the last key and hold its 40 %"},
                    KeyWarning{"Timecode_keys_cover_the_frames",
                               {"--keys", "00:00:00:00:0,00:00:00:09:100"},
                               ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A format without alpha gets the wiped layer over a colour, by the integer
// rule, checked against the same render written with its alpha.
struct FlattenCase {
    const char* name;
    std::vector<std::string> args;
    int r, g, b;  // the colour beneath; -1: none (the effect's colours kept)
    bool said;    // the one-line note
};

class Flatten : public Conventions, public testing::WithParamInterface<FlattenCase> {};

TEST_P(Flatten, ComposesOverTheBackgroundWhereAlphaIsLost) {
    const FlattenCase& c = GetParam();
    // Red climbs across the row because the wipe is driven by red, and the last two pixels start
    // out partly transparent, so the blend is tested with more than full and zero alpha.
    Write(dir / "layer.png",
          Row(4, TypeDesc::UINT8,
              {0, 10, 20, 255, 100, 30, 40, 255, 200, 90, 100, 128, 255, 110, 120, 60}));
    std::vector<std::string> args = {"render",       "--layer",    dir / "layer.png",
                                     "--completion", "50",         "--softness",
                                     "30",           "--property", "red"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The two runs differ only in the output's format, so the picture with alpha is a true
    // reference for the flattened one.
    std::vector<std::string> withAlpha = args, without = args;
    withAlpha.insert(withAlpha.end(), {"--out", dir / "alpha.png"});
    without.insert(without.end(), {"--out", dir / "flat.ppm"});
    Tool(withAlpha);
    const ToolRun run = Tool(without);
    // Exactly one of the two notes must appear: the first when the layer is composed over a
    // colour, the second when its colours are kept as they are.
    EXPECT_EQ(run.err.find("cannot hold alpha") != std::string::npos, c.said) << run.err;
    EXPECT_EQ(run.err.find("writing colour only") != std::string::npos, !c.said) << run.err;

    const Picture alpha = Read(dir / "alpha.png");
    const Picture flat = Read(dir / "flat.ppm");
    ASSERT_EQ(flat.channels, 3);
    bool someWiped = false;
    for (int x = 0; x < alpha.width; ++x) {
        const double a = alpha.At(x, 0, 3);
        someWiped = someWiped || a == 0;
        const int under[3] = {c.r, c.g, c.b};
        for (int ch = 0; ch < 3; ++ch) {
            const double v = alpha.At(x, 0, ch);
            // Adding 127 before the division by 255 rounds to the nearest integer. A value of 200
            // with alpha 128 over white gives (25600 + 32385 + 127) / 255 = 227.9, floored to 227.
            // With alpha 0 the result is the background itself.
            const double expected =
                c.r < 0 ? v : std::floor((v * a + under[ch] * (255 - a) + 127) / 255);
            EXPECT_EQ(flat.At(x, 0, ch), expected) << "pixel " << x << " channel " << ch;
        }
    }
    // Without a fully wiped pixel the background would never be seen alone, and the comparison
    // would prove less than it seems to.
    EXPECT_TRUE(someWiped);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, Flatten,
    testing::Values(FlattenCase{"Black_by_default", {}, 0, 0, 0, true},
                    FlattenCase{"Hex_colour", {"--background", "#ff8000"}, 255, 128, 0, true},
                    FlattenCase{"Named_colour", {"--background", "white"}, 255, 255, 255, true},
                    FlattenCase{"Kept_on_request", {"--keep-alpha-colour"}, -1, -1, -1, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Conventions, MapCommandWritesTheBuiltInMap) {
    Tool({"map", "blinds:count=3,angle=90", "--size", "12x9", "--out", dir / "blinds.png"});
    const Picture written = Read(dir / "blinds.png");
    ASSERT_EQ(written.type, TypeDesc::UINT16);
    ASSERT_EQ(written.width, 12);
    ASSERT_EQ(written.height, 9);
    // The same description drawn in this process is the reference, so the command may neither
    // rescale nor reorder what the map code produces.
    const MapPixels drawn = DrawMapPixels("blinds:count=3,angle=90", 12, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(written.At(x, y, c), drawn.At(x, y, c));
            }
            ASSERT_EQ(written.At(x, y, 3), 65535);
        }
    }

    // As a gradient it is drawn at the layer's size: the same order.
    Picture layer = Row(4, TypeDesc::UINT16, {});
    // Row supplied only the type and channel count; the size is set by hand and must agree with
    // the 12 * 9 pixels appended below.
    layer.width = 12;
    layer.height = 9;
    for (int i = 0; i < 12 * 9; ++i) {
        // One flat opaque colour everywhere means that differences between pixels of the result
        // can come only from the gradient.
        layer.values.insert(layer.values.end(), {9000, 8000, 7000, 65535});
    }
    Write(dir / "layer.png", layer);
    const std::vector<std::string> args = {
        "render", "--layer", dir / "layer.png", "--completion", "40", "--property", "red"};
    std::vector<std::string> builtIn = args, file = args;
    builtIn.insert(builtIn.end(),
                   {"--gradient", "blinds:count=3,angle=90", "--out", dir / "a.png"});
    // This reads the map written in the first half of the test, whose 12x9 size matches the layer,
    // so the file needs no scaling to line up with the built-in drawing.
    file.insert(file.end(), {"--gradient", dir / "blinds.png", "--out", dir / "b.png"});
    Tool(builtIn);
    Tool(file);
    EXPECT_EQ(Read(dir / "a.png").values, Read(dir / "b.png").values);
}

// On a terminal the progress line counts frames and estimates the time
// left; `script` gives the run one.
TEST_F(Conventions, ProgressOnATerminalShowsTheTimeLeft) {
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255}));
    // The command passes through two shells, the one started by std::system and the one started by
    // script. Each argument is therefore quoted here, and the joined command is quoted once more
    // below.
    std::string command = Quoted(MVS_CLI_BINARY);
    for (const std::string& arg :
         {std::string("sequence"), std::string("--layer"), dir / "layer.png",
          std::string("--frames"), std::string("4"), std::string("--jobs"), std::string("1"),
          std::string("--out"), dir / "f_%d.png"}) {
        command.append(" ").append(Quoted(arg));
    }
    // With -e script returns the tool's own exit status, without which the check below would miss
    // a failed run. Its transcript goes to /dev/null, and what the terminal showed is taken from
    // standard output instead.
    const std::string terminal =
        "script -qec " + Quoted(command) + " /dev/null > " + Quoted(dir / "terminal.txt") + " 2>&1";
    ASSERT_EQ(std::system(terminal.c_str()), 0);
    const std::string shown = Slurp(dir / "terminal.txt");
    // The first and last counts show that the line advanced over the whole run, and the closing
    // summary must still follow it.
    for (const char* expected : {"] 1/4", "] 4/4", " left", "4 frames (0-3) rendered"}) {
        EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
    }
}

TEST_F(Conventions, HelpAndAboutShowWhatTheModuleDeclared) {
    const ToolRun help = Tool({"render", "--help"});
    for (const char* expected :
         {"how far the wipe has gone, in percent (0..100 %, default 0)", "(0..100 px, default 0)",
          "(default luminance)", "widen the border with the speed of Completion (default off)"}) {
        EXPECT_NE(help.out.find(expected), std::string::npos) << expected << "\n" << help.out;
    }
    EXPECT_EQ(help.out.find("the module's"), std::string::npos) << help.out;

    const ToolRun about = Tool({"about"});
    // Only the beginning of the category string is matched, so the rest of it may change without
    // breaking the test.
    EXPECT_NE(about.out.find("Category      Transition ($$$/"), std::string::npos) << about.out;
}

}  // namespace
}  // namespace mvs::cli::test
