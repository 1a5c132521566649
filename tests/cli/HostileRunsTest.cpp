// The real binary where a run asks for more than the system gives: threads
// that cannot start, memory that runs out, output names that collide or are
// as long as names go, and temporaries of a process killed outright. Each
// ends with the tool's one error line, the status of its kind, and nothing
// half-written in the output directory.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "tests/cli/Robustness.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;
namespace fs = std::filesystem;

struct RunCase {
    const char* name;
    // Arguments, given the directory that holds layer.png; may make more
    // files there first.
    std::function<std::vector<std::string>(const TempDir&)> args;
    // Address space the binary may take (prlimit --as), 0 for no limit.
    long long memory;
    int status;
    std::vector<std::string> words;
    // What out/ holds afterwards (nothing at all when empty).
    std::vector<std::string> left;
};

std::vector<std::string> Sequence(const TempDir& d, std::vector<std::string> extra) {
    std::vector<std::string> args = {"sequence", "--layer", d / "layer.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The number of a process that has ended and been reaped.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

const RunCase kRunCases[] = {
    {"Threads_beyond_any_machine",
     [](const TempDir& d) {
         return Sequence(d, {"--frames", "2", "--keys", "0:0,1:100", "--threads", "100000", "--out",
                             d / "out/w.mkv"});
     },
     0,
     2,
     {"--threads 100000", "from 1 to 1024"},
     {}},
    {"Jobs_beyond_any_machine",
     [](const TempDir& d) {
         return Sequence(d, {"--frames", "2", "--jobs", "5000", "--out", d / "out/w.mkv"});
     },
     0,
     2,
     {"--jobs 5000", "from 1 to 1024"},
     {}},
    {"Jobs_that_cannot_start",
     [](const TempDir& d) {
         return Sequence(
             d, {"--frames", "1000", "--jobs", "1000", "--threads", "1", "--out", d / "out/w.mkv"});
     },
     2000000000,
     1,
     {"cannot start 1000 jobs", "try fewer --jobs"},
     {}},
    {"Pixel_threads_that_cannot_start",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "layer.png", "--threads",
                                         "1000",   "--out",   d / "out/o.png"};
     },
     2000000000,
     1,
     {"cannot start 999 threads", "try fewer --threads"},
     {}},
    {"Contact_sheet_over_a_frame",
     [](const TempDir& d) {
         return Sequence(d, {"--frames", "2", "--out", d / "out/f_%04d.png", "--contact-sheet",
                             d / "out/f_0001.png"});
     },
     0,
     1,
     {"f_0001.png: it is also the output", "name of its own"},
     {}},
    {"Contact_sheet_over_a_frame_by_another_path",
     [](const TempDir& d) {
         return Sequence(d, {"--frames", "2", "--out", d / "out/f_%04d.png", "--contact-sheet",
                             d / "out/../out/./f_0000.png"});
     },
     0,
     1,
     {"it is also the output"},
     {}},
    {"Longest_output_name",
     [](const TempDir& d) {
         return std::vector<std::string>{"render", "--layer", d / "layer.png", "--out",
                                         d / ("out/" + std::string(NAME_MAX - 4, 'n') + ".png")};
     },
     0,
     0,
     {},
     {std::string(NAME_MAX - 4, 'n') + ".png"}},
    {"Temporary_of_a_killed_run",
     [](const TempDir& d) {
         fs::create_directories(d / "out");
         std::ofstream(d / ("out/.w.part" + std::to_string(EndedProcess()) + "-3.mkv")) << "half";
         return Sequence(d, {"--frames", "2", "--out", d / "out/w.mkv"});
     },
     0,
     0,
     {"removed", "which has ended"},
     {"w.mkv"}},
    {"Temporary_of_a_writer_still_at_work",
     [](const TempDir& d) {
         fs::create_directories(d / "out");
         // Held open and locked, as a running writer holds its temporary.
         const int fd = ::open((d / ("out/.w.part" + std::to_string(getpid()) + "-0.mkv")).c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         ::flock(fd, LOCK_EX);
         return Sequence(d, {"--frames", "2", "--out", d / "out/w.mkv"});
     },
     0,
     0,
     {},
     {".w.part{pid}-0.mkv", "w.mkv"}},
    {"Map_drawn_under_a_memory_limit",
     [](const TempDir& d) {
         return std::vector<std::string>{"render",     "--layer",         d / "layer.png",
                                         "--gradient", "linear:angle=30", "--threads",
                                         "4",          "--out",           d / "out/m.png"};
     },
     800000000,
     0,
     {},
     {"m.png"}},
    {"Movie_under_a_memory_limit_with_one_thread",
     [](const TempDir& d) {
         return Sequence(
             d, {"--frames", "2", "--jobs", "1", "--threads", "1", "--out", d / "out/w.mkv"});
     },
     520000000,
     0,
     {},
     {"w.mkv"}},
    {"Map_larger_than_memory",
     [](const TempDir& d) {
         return std::vector<std::string>{"map",         "radial", "--size",
                                         "16000x16000", "--out",  d / "out/m.png"};
     },
     2000000000,
     1,
     {"not enough memory for a 16000x16000 map"},
     {}},
};

class HostileRuns : public testing::TestWithParam<RunCase> {
protected:
    void SetUp() override { Write(dir_ / "layer.png", Noise(16, 8, 4, TypeDesc::UINT8)); }
    TempDir dir_;
};

TEST_P(HostileRuns, FailWithTheToolsWordsAndLeaveNothing) {
    const RunCase& c = GetParam();
    if (c.memory > 0 && kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
    }
    std::vector<std::string> prefix;
    if (c.memory > 0) {
        // A run that hangs fails the case rather than the whole suite.
        prefix = {"timeout", "60", "prlimit", "--as=" + std::to_string(c.memory), "--"};
    }
    const ToolRun run = RunTool(c.args(dir_), {}, prefix);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
        EXPECT_NE(run.err.find("morvenshutter: error: "), std::string::npos) << run.err;
    }
    for (const std::string& word : c.words) {
        EXPECT_NE(run.err.find(word), std::string::npos) << "wanted '" << word << "' in\n"
                                                         << run.err;
    }
    const fs::path out = dir_.Path() / "out";
    std::vector<std::string> left = c.left;
    for (std::string& name : left) {
        if (const std::size_t at = name.find("{pid}"); at != std::string::npos) {
            name.replace(at, 5, std::to_string(getpid()));
        }
    }
    EXPECT_EQ(fs::exists(out) ? EntriesOf(out) : std::vector<std::string>{}, left);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRuns, testing::ValuesIn(kRunCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
