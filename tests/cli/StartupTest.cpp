// What the tool loads to start: the commands that move no pixels load no
// image or movie library, and a job that does names the missing part of
// the tool in one line rather than failing to start at all.

#include <filesystem>
#include <fstream>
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

// A job loads the general image library only when it needs it (a format
// the common ones leave, or a picture of another size to resample), and
// the movie libraries only when it names a movie.
struct JobCase {
    const char* name;
    std::vector<std::string> args;  // "@name" is a file in the test's directory
    bool loadsGeneral, loadsMovies;
};

const JobCase kJobCases[] = {
    {"Map_to_png", {"map", "radial", "--size", "8x8", "--out", "@m.png"}, false, false},
    {"Render_png_to_targa",
     {"render", "--layer", "@layer.png", "--gradient", "radial", "--completion", "50", "--out",
      "@o.tga"},
     false,
     false},
    {"Sequence_of_stills",
     {"sequence", "--layer", "@layer.png", "--frames", "2", "--out", "@f_####.png"},
     false,
     false},
    {"Map_to_bmp", {"map", "radial", "--size", "8x8", "--out", "@m.bmp"}, true, false},
    {"Gradient_of_another_size",
     {"render", "--layer", "@layer.png", "--gradient", "@small.png", "--out", "@o.png"},
     true,
     false},
    {"Movie_layer", {"render", "--layer", "@clip.mkv", "--out", "@o.png"}, false, true},
    {"Movie_background",
     {"render", "--layer", "@layer.png", "--over", "@clip.mkv", "--out", "@o.png"},
     false,
     true},
    {"Movie_out",
     {"sequence", "--layer", "@layer.png", "--frames", "2", "--out", "@o.mkv"},
     false,
     true},
};

class Jobs : public testing::TestWithParam<JobCase> {};

TEST_P(Jobs, LoadTheLibrariesTheyNeedAndNoOthers) {
    TempDir dir;
    Write(dir / "layer.png", Row(4, OIIO::TypeDesc::UINT8, {10, 20, 30, 255, 40, 50, 60, 255}));
    Write(dir / "small.png", Row(4, OIIO::TypeDesc::UINT8, {1, 2, 3, 255}));
    ASSERT_EQ(RunTool({"sequence", "--layer", dir / "layer.png", "--frames", "2", "--out",
                       dir / "clip.mkv"})
                  .status,
              0);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg.front() == '@' ? dir / arg.substr(1) : arg);
    }
    const ToolRun run = RunTool(args, {"LD_DEBUG=libs"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Sanitizer builds load the general library with the pixel part (cli/CMakeLists.txt).
    if (!kAddressSanitizer) {
        EXPECT_EQ(run.err.find("libOpenImageIO.so") != std::string::npos, GetParam().loadsGeneral);
    }
    // The general library brings the movie libraries of its own.
    if (!GetParam().loadsGeneral && !kAddressSanitizer) {
        EXPECT_EQ(run.err.find("libavcodec") != std::string::npos, GetParam().loadsMovies);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Jobs, testing::ValuesIn(kJobCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The executable alone in a directory, with `runner` (if any) beside it
// under the name of the pixel part that a job of stills loads.
class LoneTool : public testing::Test {
protected:
    void Place(const char* runner) {
        PlaceTool();
        if (runner != nullptr) {
            fs::copy_file(runner, dir_ / fs::path(MVS_CLI_STILLS_RUNNER).filename().string());
        }
    }
    void PlaceTool() {
        tool_ = dir_ / "morvenshutter";
        fs::copy_file(MVS_CLI_BINARY, tool_);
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

// A damaged general image library beside the pixel part is named, with
// the loader's reason, when a job first needs it; the job writes nothing.
TEST_F(LoneTool, NamesADamagedGeneralImageLibrary) {
    Place(MVS_CLI_STILLS_RUNNER);
    const std::string library = dir_ / fs::path(MVS_GENERAL_IMAGES).filename().string();
    { std::ofstream(library) << "not a shared object"; }
    const std::string out = dir_ / "map.bmp";
    const ToolRun run = Run({"map", "radial", "--size", "8x8", "--out", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("morvenshutter: error: cannot load " + library + ": "), 0u) << run.err;
    EXPECT_NE(run.err.find("file too short"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace mvs::cli::test
