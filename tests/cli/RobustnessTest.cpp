// The real binary where files, disks and users misbehave: a full disk, an
// interrupt, an output that is an input, an image too large to hold, and
// files that are not what their names say. Each ends with the tool's own
// one error line and leaves no partial file behind.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "cli/Text.h"
#include "tests/cli/Robustness.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;
namespace fs = std::filesystem;

bool Hidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// Every line is the tool's; exactly one is its error.
void ExpectOneErrorLine(const std::string& err, const std::string& reason) {
    int errors = 0;
    for (const std::string& line : Lines(err)) {
        EXPECT_EQ(line.rfind("morvenshutter: ", 0), 0u)
            << "a line not in the tool's words: " << line;
        if (line.rfind("morvenshutter: error: ", 0) == 0) {
            ++errors;
            EXPECT_NE(line.find(reason), std::string::npos) << line;
        }
    }
    EXPECT_EQ(errors, 1) << err;
}

struct FullDiskCase {
    const char* extension;
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

// 640x400 of 16-bit noise is 2 MB raw and stays above 200 KB in every format;
// the PNM writer hands over a byte at a time, which the tool gathers.
TEST_P(FullDisk, FailsWithTheReasonAndLeavesNothing) {
    SmallDisk disk(200);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    TempDir dir;
    Write(dir / "noise.png", Noise(640, 400, 4, TypeDesc::UINT16));
    const std::string out = disk / (std::string("a.") + GetParam().extension);
    const ToolRun run = RunTool({"render", "--layer", dir / "noise.png", "--out", out});
    EXPECT_EQ(run.status, 1) << run.err;
    ExpectOneErrorLine(run.err, "No space left on device");
    EXPECT_TRUE(disk.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk,
                         testing::Values(FullDiskCase{"png"}, FullDiskCase{"jpg"},
                                         FullDiskCase{"tif"}, FullDiskCase{"exr"},
                                         FullDiskCase{"dpx"}, FullDiskCase{"ppm"}),
                         [](const auto& test) { return std::string(test.param.extension); });

TEST(FullDiskSequence, KeepsOnlyWholeFramesAndFails) {
    SmallDisk disk(600);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    TempDir dir;
    Write(dir / "noise.png", Noise(160, 100, 4, TypeDesc::UINT16));  // about 128 KB a frame
    const ToolRun run = RunTool({"sequence", "--layer", dir / "noise.png", "--frames", "20",
                                 "--jobs", "3", "--out", disk / "f_%04d.png"});
    EXPECT_EQ(run.status, 1) << run.err;
    ExpectOneErrorLine(run.err, "No space left on device");
    const std::vector<std::string> left = disk.Entries();
    EXPECT_LT(left.size(), 20u);
    for (const std::string& name : left) {
        EXPECT_FALSE(Hidden(name)) << name;
        EXPECT_EQ(Read(disk / name).values.size(), 160u * 100u * 4u) << name;
    }
}

struct InterruptCase {
    const char* name;
    int signal;
    int status;
    const char* out;  // under out/: frames, or one movie
};

class Interrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, RemovesTemporariesKeepsFinishedFramesAndSaysHowMany) {
    const InterruptCase& c = GetParam();
    const bool movie = std::string(c.out).find('%') == std::string::npos;
    TempDir dir;
    Write(dir / "noise.png", Noise(512, 512, 4, TypeDesc::UINT16));
    // Slow frames (the most compression of incompressible noise), several
    // in flight, so the signal lands while files are half written.
    RunningTool tool({"sequence", "--layer", dir / "noise.png", "--frames", "200", "--jobs", "4",
                      "--png-compression", "9", "--out", dir / "out/" + c.out});
    ASSERT_TRUE(tool.Started());
    // Finished frames, or for a movie its temporary.
    auto present = [&](bool hidden) {
        std::error_code error;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir / "out", error)) {
            count += Hidden(entry.path().filename().string()) == hidden ? 1 : 0;
        }
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((movie ? present(true) < 1 : present(false) < 3) && tool.Running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (movie) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // frames going in
    }
    tool.Signal(c.signal);
    tool.Wait();

    EXPECT_EQ(tool.run.status, c.status) << tool.run.err;
    const std::vector<std::string> left = EntriesOf(dir / "out");
    for (const std::string& name : left) {
        ASSERT_FALSE(Hidden(name)) << "temporary left behind: " << name;
    }
    if (movie) {
        EXPECT_TRUE(left.empty());  // an unfinished movie is no movie
    } else {
        ASSERT_FALSE(left.empty());
        const Picture first = Read(dir / ("out/" + left.back()));
        for (const std::string& name : left) {
            EXPECT_EQ(Read(dir / ("out/" + name)).values, first.values) << name;
        }
        EXPECT_GE(left.size(), 3u);
        EXPECT_LT(left.size(), 200u);
    }
    EXPECT_NE(tool.run.err.find(Format("{} files written", left.size())), std::string::npos)
        << tool.run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         testing::Values(InterruptCase{"Sigint", SIGINT, 130, "f_%04d.png"},
                                         InterruptCase{"Sigterm", SIGTERM, 143, "f_%04d.png"},
                                         InterruptCase{"Sigint_movie", SIGINT, 130, "m.mkv"}),
                         [](const auto& test) { return std::string(test.param.name); });

struct OverwriteCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
};

std::vector<std::string> RenderTo(const TempDir& d, const std::string& out,
                                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render", "--layer", d / "layer.png", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const OverwriteCase kOverwriteCases[] = {
    {"Same_name", [](const TempDir& d) { return RenderTo(d, d / "layer.png"); }},
    {"Another_path", [](const TempDir& d) { return RenderTo(d, d / "sub/../layer.png"); }},
    {"Symbolic_link", [](const TempDir& d) { return RenderTo(d, d / "link.png"); }},
    {"Hard_link", [](const TempDir& d) { return RenderTo(d, d / "hard.png"); }},
    {"Gradient",
     [](const TempDir& d) {
         return RenderTo(d, d / "map.png", {"--gradient", d / "map.png"});
     }},
    {"Background",
     [](const TempDir& d) {
         return RenderTo(d, d / "map.png", {"--over", d / "map.png"});
     }},
    {"Frame_of_a_pattern",
     [](const TempDir& d) {
         return std::vector<std::string>{
             "sequence", "--layer", d / "layer.png", "--gradient",       d / "clip_%04d.png",
             "--frames", "2",       "--out",         d / "clip_%04d.png"};
     }},
    {"Contact_sheet",
     [](const TempDir& d) {
         return std::vector<std::string>{
             "sequence", "--layer",          d / "layer.png",   "--frames",     "2",
             "--out",    d / "o/f_%04d.png", "--contact-sheet", d / "layer.png"};
     }},
};

class OverwritingAnInput : public testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwritingAnInput, IsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const Picture picture = Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255});
    for (const char* name : {"layer.png", "map.png", "clip_0000.png", "clip_0001.png"}) {
        Write(dir / name, picture);
    }
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "layer.png", dir / "link.png");
    fs::create_hard_link(dir / "layer.png", dir / "hard.png");
    const auto before = dir.Entries();
    const auto modified = fs::last_write_time(dir / "layer.png");

    const ToolRun run = RunTool(GetParam().args(dir));
    EXPECT_EQ(run.status, 1) << run.err;
    ExpectOneErrorLine(run.err, "refusing to overwrite it");
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(fs::last_write_time(dir / "layer.png"), modified);
    for (const char* name : {"layer.png", "map.png", "clip_0000.png", "clip_0001.png"}) {
        EXPECT_EQ(Read(dir / name).values, picture.values) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwritingAnInput, testing::ValuesIn(kOverwriteCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(OutputDirectory, MissingOnesAreMadeWhenTheFirstFileIsWritten) {
    TempDir dir;
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    ToolRun run = RunTool({"render", "--layer", dir / "layer.png", "--out", dir / "a/b/o.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(EntriesOf(dir / "a/b"), std::vector<std::string>{"o.png"});
    run = RunTool(
        {"sequence", "--layer", dir / "layer.png", "--frames", "2", "--out", dir / "c/f_%04d.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(EntriesOf(dir / "c"), (std::vector<std::string>{"f_0000.png", "f_0001.png"}));
    // A run refused for its input makes no directory.
    run = RunTool({"render", "--layer", dir / "nope.png", "--out", dir / "d/o.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(OutputDirectory, ReadOnlyGivesTheReason) {
    TempDir dir;
    Write(dir / "layer.png", Row(4, TypeDesc::UINT8, {1, 2, 3, 255, 4, 5, 6, 255}));
    // Root writes into any directory whatever its mode, so a read-only
    // mount is the test there; others get a directory without write access.
    SmallDisk disk(64, /*readOnly=*/true);
    std::string target = disk / "o.png", reason = "Read-only file system";
    if (!disk.Mounted()) {
        if (geteuid() == 0) {
            GTEST_SKIP() << "cannot mount a read-only tmpfs here";
        }
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        target = dir / "locked/o.png";
        reason = "Permission denied";
    }
    const ToolRun run = RunTool({"render", "--layer", dir / "layer.png", "--out", target});
    EXPECT_EQ(run.status, 1);
    ExpectOneErrorLine(run.err, reason);
}

TEST(DamagedInput, TruncatedPngGivesOnlyTheToolsLine) {
    TempDir dir;
    Write(dir / "whole.png", Noise(64, 64, 4, TypeDesc::UINT8));
    const std::string whole = Slurp(dir / "whole.png");
    std::ofstream(dir / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    const ToolRun run = RunTool({"render", "--layer", dir / "cut.png", "--out", dir / "o.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "morvenshutter: error: cannot read " + dir / "cut.png" +
                           ": the PNG file is truncated\n");
    EXPECT_FALSE(fs::exists(dir / "o.png"));
}

// A run-length coded Targa file (top row first, 24 bits) of raw packets of
// noise, which no packet can shorten.
std::string CodedTarga(int width, int height) {
    std::string bytes(18, '\0');
    bytes[2] = 10;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;
    std::uint32_t state = 12345;
    for (int left = width * height; left > 0; left -= 128) {
        const int run = std::min(left, 128);
        bytes += static_cast<char>(run - 1);
        for (int i = 0; i < run * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes += static_cast<char>(state >> 24);
        }
    }
    return bytes;
}

// A background frame cut short fails its frame as it is read, whether the
// file says so before its rows (PNG) or only part way through them, once
// rows of the output have been written (a coded Targa file over several
// strips): the earlier frame is whole, the failed one and its temporary
// file are gone.
TEST(DamagedInput, TruncatedBackgroundFailsItsFrameAndLeavesNoPartialFile) {
    constexpr int kWidth = 512, kHeight = 1100;  // three strips of output rows
    for (const char* format : {"tga", "png"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        const std::string ext = format;
        Write(dir / "layer.png", Noise(kWidth, kHeight, 4, TypeDesc::UINT8));
        for (const int frame : {0, 1}) {
            const std::string name = dir / Format("b_{:04d}.{}", frame, ext);
            if (ext == "tga") {
                std::ofstream(name, std::ios::binary) << CodedTarga(kWidth, kHeight);
            } else {
                Write(name, Noise(kWidth, kHeight, 3, TypeDesc::UINT8));
            }
        }
        const std::string cut = dir / Format("b_0001.{}", ext);
        const std::string whole = Slurp(cut);
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 4 / 5);
        fs::create_directory(dir / "out");

        const ToolRun run = RunTool({"sequence", "--layer", dir / "layer.png", "--over",
                                     dir / ("b_%04d." + ext), "--frames", "2", "--completion", "50",
                                     "--jobs", "1", "--out", dir / "out/o_%04d.tga"});
        EXPECT_EQ(run.status, 1);
        ExpectOneErrorLine(run.err, Format("cannot read {}: the {} file is truncated", cut,
                                           ext == "tga" ? "Targa" : "PNG"));
        EXPECT_EQ(EntriesOf(dir / "out"), std::vector<std::string>{"o_0000.tga"});
        const Picture first = Read(dir / "out/o_0000.tga");
        EXPECT_EQ(first.height, kHeight);
    }
}

TEST(HugeInput, FailedAllocationIsAnErrorNotACrash) {
    // Inside the limits the user raised, but beyond what the process may
    // take (7.2 GB of 16-bit host pixels under a 3 GB address space, ample
    // for the threads and the libraries): the allocation fails and must be
    // reported.
    if (kAddressSanitizer) {
        GTEST_SKIP()
            << "the address sanitizer's shadow memory does not fit in a 3 GB address space";
    }
    TempDir dir;
    std::ofstream(dir / "big.png", std::ios::binary) << PngHeaderOnly(30000, 30000);
    const std::string command = "ulimit -v 3000000; " + Quoted(MVS_CLI_BINARY) +
                                " render --max-megapixels 1000 --depth 16 --threads 1 --layer " +
                                Quoted(dir / "big.png") + " --out " + Quoted(dir / "o.png") +
                                " 2>" + Quoted(dir / "err");
    const int raw = std::system(("sh -c " + Quoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    ExpectOneErrorLine(Slurp(dir / "err"), "not enough memory");
    EXPECT_FALSE(fs::exists(dir / "o.png"));
}

}  // namespace
}  // namespace mvs::cli::test
