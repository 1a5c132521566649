// What the tool loads to start: the commands that move no pixels load no
// image or movie library, and a job that does names the missing part of
// the tool in one line rather than failing to start at all.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/TempDir.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

namespace fs = std::filesystem;

struct LightCase {
    const char* name;
    std::vector<std::string> args;
};

const LightCase kLightCases[] = {
    {"Version", {"--version"}},
    {"Help", {"--help"}},
    {"CommandHelp", {"render", "--help"}},
    {"About", {"about"}},
};

class LightCommands : public testing::TestWithParam<LightCase> {};

TEST_P(LightCommands, LoadNoImageOrMovieLibrary) {
    const ToolRun run = RunTool(GetParam().args, {"LD_DEBUG=libs"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* library : {"libOpenImageIO.so", "libavcodec", "libavformat"}) {
        EXPECT_EQ(run.err.find(library), std::string::npos) << library << " loaded";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LightCommands, testing::ValuesIn(kLightCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A job loads the movie libraries when, and only when, it names a movie.
struct JobCase {
    const char* name;
    std::vector<std::string> args;  // in the fixture's directory: still.png and clip.mkv
    bool movies;
};

const JobCase kJobCases[] = {
    {"Map", {"map", "radial", "--size", "8x8", "--out", "m.png"}, false},
    {"StillRender", {"render", "--layer", "still.png", "--out", "o.png"}, false},
    {"StillSequence",
     {"sequence", "--layer", "still.png", "--frames", "2", "--out", "f_####.png"},
     false},
    {"MovieLayer", {"render", "--layer", "clip.mkv", "--out", "o.png"}, true},
    {"MovieBackground",
     {"render", "--layer", "still.png", "--over", "clip.mkv", "--out", "o.png"},
     true},
    {"MovieOut", {"sequence", "--layer", "still.png", "--frames", "2", "--out", "o.mkv"}, true},
};

class JobLibraries : public testing::TestWithParam<JobCase> {};

TEST_P(JobLibraries, LoadTheMovieLibrariesOnlyForMovies) {
    const TempDir dir;
    const auto at = [&](const std::string& name) { return std::string(dir / name); };
    ASSERT_EQ(RunTool({"map", "radial", "--size", "16x8", "--out", at("still.png")}).status, 0);
    ASSERT_EQ(
        RunTool({"sequence", "--layer", at("still.png"), "--frames", "2", "--out", at("clip.mkv")})
            .status,
        0);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg.find('.') != std::string::npos ? at(arg) : arg);
    }
    const ToolRun run = RunTool(args, {"LD_DEBUG=libs"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("libavcodec") != std::string::npos, GetParam().movies) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, JobLibraries, testing::ValuesIn(kJobCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The executable alone in a directory, with `runner` (if any) beside it
// under the name of the pixel part that a job of stills loads.
class LoneTool : public testing::Test {
protected:
    void Place(const char* runner) {
        tool_ = dir_ / "morvenshutter";
        fs::copy_file(MVS_CLI_BINARY, tool_);
        if (runner != nullptr) {
            fs::copy_file(runner, dir_ / fs::path(MVS_CLI_STILLS_RUNNER).filename().string());
        }
    }
    ToolRun Run(const std::vector<std::string>& args) { return RunCommand("", tool_, args); }
    void ExpectRefused(const char* reason) {
        const std::string out = dir_ / "map.png";
        const ToolRun run = Run({"map", "radial", "--size", "8x8", "--out", out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("morvenshutter: error: "), 0u) << run.err;
        EXPECT_NE(run.err.find(fs::path(MVS_CLI_STILLS_RUNNER).filename().string()),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(fs::exists(out));
        const ToolRun version = Run({"--version"});
        EXPECT_EQ(version.status, 0) << version.err;
    }

    TempDir dir_;
    std::string tool_;
};

TEST_F(LoneTool, WithoutItsPixelPartSaysSoAndStillStarts) {
    Place(nullptr);
    ExpectRefused("cannot load");
}

TEST_F(LoneTool, RefusesAnotherLibraryAsItsPixelPart) {
    Place(MVS_SILENT_MODULE);
    ExpectRefused("has no entry");
}

TEST_F(LoneTool, RunsWithItsPixelPartBeside) {
    Place(MVS_CLI_STILLS_RUNNER);
    const std::string out = dir_ / "map.png";
    const ToolRun run = Run({"map", "radial", "--size", "8x8", "--out", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace mvs::cli::test
