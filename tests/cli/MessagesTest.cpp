// What the tool says, through the real binary: slips of a command or an
// option named with what was meant, the libraries' own log lines kept off
// stderr unless --verbose asks for them, outputs left alone under
// --no-overwrite and older frames beyond a run named, and counts of one.

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "@name" is a file in the test's directory.
std::vector<std::string> InDir(const TempDir& dir, std::vector<std::string> args) {
    for (std::string& arg : args) {
        if (arg.rfind('@', 0) == 0) {
            arg = dir / arg.substr(1);
        }
    }
    return args;
}

struct Slip {
    const char* name;
    std::vector<std::string> args;
    const char* said;  // the message after "morvenshutter: error: "; "...": and more
};

void PrintTo(const Slip& slip, std::ostream* os) {
    for (const std::string& arg : slip.args) {
        *os << arg << ' ';
    }
}

class Slips : public testing::TestWithParam<Slip> {};

// The slip is the message, whatever else the line lacks: a required
// option that is missing is not the fault to name beside an unknown one.
TEST_P(Slips, AreNamedWithWhatWasMeant) {
    const ToolRun run = RunTool(GetParam().args);
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = LinesOf(run.err);
    ASSERT_FALSE(lines.empty());
    std::string said = std::string("morvenshutter: error: ") + GetParam().said;
    if (said.ends_with("...")) {
        said.resize(said.size() - 3);
        EXPECT_EQ(lines[0].substr(0, said.size()), said);
    } else {
        EXPECT_EQ(lines[0], said);
    }
    EXPECT_EQ(run.err.find("required"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Words, Slips,
    testing::Values(Slip{"Command", {"rendr"}, "unknown command 'rendr', did you mean 'render'?"},
                    Slip{"Command_with_options",
                         {"sequnce", "--layer", "a.png", "--out", "o.png"},
                         "unknown command 'sequnce', did you mean 'sequence'?"},
                    Slip{"Command_after_the_tools_option",
                         {"--verbose", "sequense"},
                         "unknown command 'sequense', did you mean 'sequence'?"},
                    Slip{"Command_unlike_any", {"frobnicate"}, "unknown command 'frobnicate'"},
                    Slip{"No_command", {}, "a command is needed: one of render, sequence..."},
                    Slip{"Option_before_a_wrong_value",
                         {"render", "--completion", "abc", "--input", "A.mp4"},
                         "unknown option --input"},
                    Slip{"Option_before_a_missing_one",
                         {"render", "--input", "A.mp4"},
                         "unknown option --input"},
                    Slip{"Option_slip_before_a_missing_one",
                         {"render", "--out", "o.png", "--completon", "5"},
                         "unknown option --completon, did you mean '--completion'?"},
                    Slip{"Option_with_its_value_before_a_missing_one",
                         {"sequence", "--layer", "a.png", "--frame=3"},
                         "unknown option --frame=3, did you mean '--frames'?"},
                    Slip{"Option_of_the_map_command",
                         {"map", "radial", "--sise", "4x4", "--out", "m.png"},
                         "unknown option --sise, did you mean '--size'?"},
                    Slip{"Option_when_nothing_is_missing",
                         {"render", "--layer", "a.png", "--out", "o.png", "--layr", "b.png"},
                         "unknown option --layr, did you mean '--layer'?"}),
    [](const auto& test) { return std::string(test.param.name); });

// A layer of the size asked, in 8 bits.
void WriteLayer(const std::string& path, int width, int height) {
    Picture layer = Row(4, TypeDesc::UINT8, {});
    layer.width = width;
    layer.height = height;
    for (int i = 0; i < width * height; ++i) {
        layer.values.insert(layer.values.end(), {40.0 + i % 7, 90, 200, 255});
    }
    Write(path, layer);
}

struct Complaint {
    const char* name;
    std::vector<std::string>
        args;  // @small.png is 3x3, @layer.png 64x32, @damaged.png a PNG libpng refuses
    int status;
    const char* said;  // in the tool's line, or with --verbose in the library's
};

class LibraryLogs : public SucceedingRuns, public testing::WithParamInterface<Complaint> {};

// Every line on stderr is the tool's own, without an object's address; the
// library's reason is in the tool's line of what failed. With --verbose
// the library's own lines come through, still without addresses.
TEST_P(LibraryLogs, StayOffStderrUnlessVerbose) {
    const Complaint& c = GetParam();
    WriteLayer(dir / "small.png", 3, 3);
    WriteLayer(dir / "layer.png", 64, 32);
    // The type of the chunk after the header made unreadable.
    std::string png = Slurp(dir / "small.png");
    png[40] = static_cast<char>(~png[40]);
    std::ofstream(dir / "damaged.png", std::ios::binary) << png;
    for (const bool verbose : {false, true}) {
        std::vector<std::string> args = InDir(dir, c.args);
        if (verbose) {
            args.push_back("--verbose");
        }
        // What x264 and x265 leak of their own (a failed open's parameters,
        // x265's 12-bit tables) is not the tool's, nor its report on stderr.
        const ToolRun run = RunTool(
            args, kAddressSanitizer ? std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"}
                                    : std::vector<std::string>{});
        if (run.err.find("is not a video encoder of this FFmpeg") != std::string::npos) {
            GTEST_SKIP() << run.err;
        }
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find(" @ 0x"), std::string::npos) << run.err;
        bool toldByTheTool = false;
        for (const std::string& line : LinesOf(run.err)) {
            const bool tools = line.rfind("morvenshutter: ", 0) == 0;
            if (!verbose) {
                EXPECT_TRUE(tools) << "not the tool's line: " << line;
            }
            toldByTheTool = toldByTheTool || (tools && line.find(c.said) != std::string::npos);
        }
        if (c.status != 0) {
            EXPECT_TRUE(toldByTheTool) << run.err;
            EXPECT_EQ(LinesOf(run.err).back().rfind("morvenshutter: error: ", 0), 0u) << run.err;
        }
        if (verbose && c.status != 0) {
            bool toldByTheLibrary = false;
            for (const std::string& line : LinesOf(run.err)) {
                toldByTheLibrary = toldByTheLibrary || (line.rfind("morvenshutter: ", 0) != 0 &&
                                                        line.find(c.said) != std::string::npos);
            }
            EXPECT_TRUE(toldByTheLibrary) << run.err;
        }
    }
}

const Complaint kComplaints[] = {
    {"X264_odd_size",
     {"sequence", "--layer", "@small.png", "--frames", "1", "--out", "@o.mp4"},
     1,
     "width not divisible by 2 (3x3)"},
    {"X265_too_small",
     {"sequence", "--layer", "@small.png", "--frames", "1", "--codec", "libx265", "--out",
      "@o.mp4"},
     1,
     "Image size is too small (3x3)."},
    {"X265_that_talks_on_its_own",
     {"sequence", "--layer", "@layer.png", "--frames", "2", "--codec", "libx265", "--out",
      "@o.mp4"},
     0,
     ""},
    {"Png_damaged",
     {"render", "--layer", "@damaged.png", "--out", "@o.png"},
     1,
     "invalid chunk type"},
    {"Vp9_at_work",
     {"sequence", "--layer", "@layer.png", "--frames", "2", "--out", "@o.webm"},
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Encoders, LibraryLogs, testing::ValuesIn(kComplaints),
                         [](const auto& test) { return std::string(test.param.name); });

// A run that goes on past a frame the decoder conceals says so in a line of
// its own, rather than losing what the library said or printing it raw.
class LibraryErrors : public SucceedingRuns {};

TEST_F(LibraryErrors, ThatARunGotPastAreCountedInOneLine) {
    Picture noise = Row(3, TypeDesc::UINT8, {});
    noise.width = noise.height = 64;
    std::uint32_t state = 1;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.values.push_back(state >> 24);
    }
    Write(dir / "noise.ppm", noise);
    Tool({"sequence", "--layer", dir / "noise.ppm", "--frames", "3", "--out", dir / "n.mkv"});
    std::string movie = Slurp(dir / "n.mkv");
    for (std::size_t i = movie.size() / 2; i < movie.size() / 2 + 4; ++i) {
        movie[i] = static_cast<char>(~movie[i]);
    }
    std::ofstream(dir / "damaged.mkv", std::ios::binary) << movie;
    const ToolRun run =
        Tool({"sequence", "--layer", dir / "damaged.mkv", "--out", dir / "f_%d.png"});
    EXPECT_EQ(run.err.find(" @ 0x"), std::string::npos) << run.err;
    const std::vector<std::string> lines = LinesOf(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("morvenshutter: warning: the libraries reported 1 error, the "
                                 "first: ffv1: slice CRC mismatch",
                                 0),
              0u)
        << run.err;
    EXPECT_NE(lines.back().find("(--verbose shows them)"), std::string::npos) << run.err;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("morvenshutter: ", 0), 0u) << line;
    }
}

// A file holding its own name, to tell whether it was written over.
void Mark(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << path;
}

struct Existing {
    const char* name;
    std::vector<std::string> args;                      // the layer is @layer.png
    std::vector<std::string> existing;                  // made first
    const char* refused;                                // the first of them named, or "" to run
    std::vector<std::string> untouched = {};            // not written by a refused run
    std::vector<std::vector<std::string>> before = {};  // runs that make its inputs
};

void PrintTo(const Existing& e, std::ostream* os) {
    for (const std::string& arg : e.args) {
        *os << arg << ' ';
    }
}

// A table's runs in a directory of their own, with a 4x2 layer.png and
// the named files made first.
template <class Case>
class InADirectory : public testing::TestWithParam<Case> {
protected:
    void Prepare(const std::vector<std::string>& made) {
        WriteLayer(dir / "layer.png", 4, 2);
        for (const std::string& name : made) {
            Mark(dir / name);
        }
    }
    TempDir dir;
};

class NoOverwrite : public InADirectory<Existing> {};

// Refused before any work: the existing file is as it was and nothing of
// the run is written; frames outside --range belong to other chunks.
TEST_P(NoOverwrite, RefusesAnExistingOutputBeforeAnyWork) {
    const Existing& e = GetParam();
    Prepare(e.existing);
    for (const std::vector<std::string>& making : e.before) {
        ASSERT_EQ(RunTool(InDir(dir, making)).status, 0);
    }
    std::vector<std::string> args = InDir(dir, e.args);
    args.push_back("--no-overwrite");
    const ToolRun run = RunTool(args);
    if (*e.refused == '\0') {
        EXPECT_EQ(run.status, 0) << run.err;
        return;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LinesOf(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(Format("--no-overwrite: {} exists", dir / e.refused)), std::string::npos)
        << run.err;
    for (const std::string& name : e.existing) {
        EXPECT_EQ(Slurp(dir / name), dir / name) << name;
    }
    for (const std::string& name : e.untouched) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    // Without it, the same line writes over them.
    args.pop_back();
    const ToolRun over = RunTool(args);
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_NE(Slurp(dir / e.refused), dir / e.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NoOverwrite,
    testing::Values(
        Existing{
            "Render", {"render", "--layer", "@layer.png", "--out", "@o.png"}, {"o.png"}, "o.png"},
        Existing{
            "Render_nothing_there", {"render", "--layer", "@layer.png", "--out", "@o.png"}, {}, ""},
        Existing{"Pattern_a_middle_frame",
                 {"sequence", "--layer", "@layer.png", "--frames", "3", "--out", "@f/f_%04d.png"},
                 {"f/f_0001.png"},
                 "f/f_0001.png",
                 {"f/f_0000.png", "f/f_0002.png"}},
        Existing{"Pattern_frames_of_other_chunks",
                 {"sequence", "--layer", "@layer.png", "--frames", "4", "--range", "2-3", "--out",
                  "@f/f_%04d.png"},
                 {"f/f_0000.png", "f/f_0001.png"},
                 ""},
        Existing{"Movie",
                 {"sequence", "--layer", "@layer.png", "--frames", "2", "--out", "@o.mkv"},
                 {"o.mkv"},
                 "o.mkv"},
        Existing{"Contact_sheet",
                 {"sequence", "--layer", "@layer.png", "--frames", "2", "--out", "@f/f_%04d.png",
                  "--contact-sheet", "@sheet.png"},
                 {"sheet.png"},
                 "sheet.png",
                 {"f/f_0000.png"}},
        Existing{"Map", {"map", "radial", "--size", "4x2", "--out", "@m.png"}, {"m.png"}, "m.png"},
        Existing{
            "Sheet_of_maps", {"maps", "--sheet", "@s.png", "--size", "8x4"}, {"s.png"}, "s.png"},
        Existing{"Joined_chunks",
                 {"join", "@c0.mkv", "@c1.mkv", "--out", "@j.mkv"},
                 {"j.mkv"},
                 "j.mkv",
                 {},
                 {{"sequence", "--layer", "@layer.png", "--frames", "2", "--range", "0-0", "--out",
                   "@c0.mkv"},
                  {"sequence", "--layer", "@layer.png", "--frames", "2", "--range", "1-1", "--out",
                   "@c1.mkv"}}}),
    [](const auto& test) { return std::string(test.param.name); });

struct Earlier {
    const char* name;
    std::vector<std::string> args;  // after the layer and --out @f/f_%04d.png
    std::vector<std::string> left;  // files in f/ from before
    const char* said;               // "" for no warning; DIR is the test's directory
};

class EarlierRuns : public InADirectory<Earlier> {};

TEST_P(EarlierRuns, LeftBeyondTheFramesAreNamedInOneLine) {
    const Earlier& e = GetParam();
    std::vector<std::string> left;
    for (const std::string& name : e.left) {
        left.push_back("f/" + name);
    }
    Prepare(left);
    std::vector<std::string> args = {"sequence", "--layer", dir / "layer.png", "--out",
                                     dir / "f/f_%04d.png"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> warnings;
    for (const std::string& line : LinesOf(run.err)) {
        if (line.find("earlier run") != std::string::npos) {
            warnings.push_back(line);
        }
    }
    if (*e.said == '\0') {
        EXPECT_TRUE(warnings.empty()) << run.err;
        return;
    }
    std::string said = e.said;
    for (std::size_t at; (at = said.find("DIR")) != std::string::npos;) {
        said.replace(at, 3, dir.Path().string());
    }
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_EQ(warnings[0], "morvenshutter: warning: " + said);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, EarlierRuns,
    testing::Values(
        Earlier{"Longer_run",
                {"--frames", "3"},
                {"f_0003.png", "f_0004.png", "f_0009.png"},
                "3 frames of DIR/f/f_%04d.png from an earlier run remain beyond frame 2 "
                "(DIR/f/f_0003.png to DIR/f/f_0009.png)"},
        Earlier{"One_frame_longer",
                {"--frames", "3"},
                {"f_0003.png"},
                "1 frame of DIR/f/f_%04d.png from an earlier run remains beyond frame 2 "
                "(DIR/f/f_0003.png)"},
        Earlier{"From_the_first_output_number",
                {"--frames", "2", "--out-start", "10"},
                {"f_0012.png", "f_0013.png"},
                "2 frames of DIR/f/f_%04d.png from an earlier run remain beyond frame 11 "
                "(DIR/f/f_0012.png to DIR/f/f_0013.png)"},
        Earlier{"Other_chunks_of_a_split_run",
                {"--frames", "4", "--range", "0-1"},
                {"f_0002.png", "f_0003.png"},
                ""},
        Earlier{"Beyond_the_whole_of_a_split_run",
                {"--frames", "4", "--range", "0-1"},
                {"f_0002.png", "f_0004.png"},
                "1 frame of DIR/f/f_%04d.png from an earlier run remains beyond frame 3 "
                "(DIR/f/f_0004.png)"},
        Earlier{"Names_the_pattern_does_not_make",
                {"--frames", "2"},
                {"f_12.png", "f_00012.png", "f_0012.png.tmp", "g_0012.png", "f_-001.png"},
                ""}),
    [](const auto& test) { return std::string(test.param.name); });

class Counts : public SucceedingRuns {};

TEST_F(Counts, OfOneAreSingular) {
    WriteLayer(dir / "layer.png", 4, 2);
    const ToolRun one = Tool(
        {"sequence", "--layer", dir / "layer.png", "--frames", "1", "--out", dir / "f_%d.png"});
    EXPECT_NE(one.err.find("morvenshutter: 1 frame (0-0) rendered"), std::string::npos) << one.err;
    const ToolRun keyed = Tool({"sequence", "--layer", dir / "layer.png", "--frames", "3", "--keys",
                                "0:0,1:100", "--out", dir / "k_%d.png"});
    EXPECT_NE(keyed.err.find("warning: frame 2 is after the last key and holds its 100 %"),
              std::string::npos)
        << keyed.err;
    for (const ToolRun* run : {&one, &keyed}) {
        EXPECT_EQ(run->err.find("1 frames"), std::string::npos) << run->err;
    }
}

}  // namespace
}  // namespace mvs::cli::test
