// The one-command edit and the timing rules through the real binary, on
// small clips the ffmpeg program makes: frames outside the transition are
// the clips' own, bit for bit once decoded; the transition is what a
// sequence of the same inputs renders; clips of another rate or of
// variable timing are read by time.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/Movies.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

constexpr int kWidth = 64, kHeight = 36;

class Edits : public SucceedingRuns {
protected:
    // Runs the ffmpeg program, quiet, on files of the test's directory.
    void Ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"-nostdin", "-loglevel", "error", "-y"});
        const ToolRun run =
            RunCommand("cd " + Quoted(dir.Path().string()) + " && ", "ffmpeg", args);
        ASSERT_EQ(run.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << run.err;
    }

    // A lossless RGB clip of `frames` frames, each unlike every other (and
    // unlike another seed's); `filter` may retime it.
    void Clip(const std::string& name, int seed, int rate, int frames,
              const std::string& filter = "null") {
        const std::string source = Format(
            "nullsrc=size={}x{}:rate={},format=gbrp,geq=r='mod(X*{}+N*7,256)':"
            "g='mod(Y*5+N*{},256)':b='mod(N*37+X+Y,256)'",
            kWidth, kHeight, rate, seed, seed);
        ASSERT_NO_FATAL_FAILURE(
            Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(frames), "-vf", filter,
                    "-fps_mode", "vfr", "-c:v", "ffv1", "-pix_fmt", "bgra", name}));
    }

    // Every frame of a movie as ffmpeg decodes it, R, G, B, A bytes.
    std::vector<std::string> Decoded(const std::string& name) {
        Ffmpeg({"-i", name, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba",
                name + ".rgba"});
        const std::string bytes = Slurp(dir / (name + ".rgba"));
        const std::size_t size = std::size_t{kWidth} * kHeight * 4;
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
            frames.push_back(bytes.substr(at, size));
        }
        return frames;
    }

    // args with "@name" made a file of the test's directory.
    std::vector<std::string> Placed(std::vector<std::string> args) {
        for (std::string& arg : args) {
            if (!arg.empty() && arg[0] == '@') {
                arg = dir / arg.substr(1);
            }
        }
        return args;
    }

    ToolRun InDir(const std::vector<std::string>& args) { return Tool(Placed(args)); }
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A up to the transition, the wipe, then the rest of B: the frames outside
// are the decoded clips' exactly, and the transition's frames are those a
// sequence of A's tail over B's head renders with the same controls; keys
// and a gradient movie count from the transition's start.
struct EditCase {
    const char* name;
    std::vector<std::string> controls;
    const char* keys;  // the sequence's for the edit's default; "": the controls have them
    bool completes;    // Completion runs 0 to 100 % over the transition
};

class EditFrames : public Edits, public testing::WithParamInterface<EditCase> {};

TEST_P(EditFrames, PassClipsThroughAndWipeTheOverlapAsASequenceDoes) {
    ASSERT_NO_FATAL_FAILURE(Clip("a.mkv", 3, 25, 20));
    ASSERT_NO_FATAL_FAILURE(Clip("b.mkv", 5, 25, 16));
    ASSERT_NO_FATAL_FAILURE(Clip("g.mkv", 9, 25, 8));
    const std::vector<std::string>& controls = GetParam().controls;
    std::vector<std::string> edit = {"transition", "@a.mkv", "@b.mkv",   "--duration",
                                     "8",          "--out",  "@edit.mkv"};
    edit.insert(edit.end(), controls.begin(), controls.end());
    const ToolRun run = InDir(edit);
    EXPECT_NE(run.err.find("the transition runs over frames 12-19 of the edit's 28"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;

    std::vector<std::string> sequence = {"sequence", "--layer", "@a.mkv",   "--layer-start",
                                         "12",       "--over",  "@b.mkv",   "--frames",
                                         "8",        "--out",   "@wipe.mkv"};
    if (*GetParam().keys != '\0') {
        sequence.insert(sequence.end(), {"--keys", GetParam().keys});
    }
    sequence.insert(sequence.end(), controls.begin(), controls.end());
    InDir(sequence);

    const std::vector<std::string> a = Decoded("a.mkv"), b = Decoded("b.mkv"),
                                   out = Decoded("edit.mkv"), wipe = Decoded("wipe.mkv");
    ASSERT_EQ(out.size(), 28u);
    ASSERT_EQ(wipe.size(), 8u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::string& expected = k < 12 ? a[k] : k < 20 ? wipe[k - 12] : b[k - 12];
        EXPECT_TRUE(out[k] == expected) << "frame " << k;
    }
    if (GetParam().completes) {
        // The first frame of the overlap is A's, the last B's.
        EXPECT_TRUE(out[12] == a[12]);
        EXPECT_TRUE(out[19] == b[7]);
    }

    // A as a pattern of its frames, at --fps, makes the same edit.
    ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-i", "a.mkv", "-start_number", "0", "a_%02d.png"}));
    edit[1] = "@a_%02d.png";
    edit[6] = "@pattern.mkv";
    edit.insert(edit.end(), {"--fps", "25"});
    InDir(edit);
    EXPECT_TRUE(Decoded("pattern.mkv") == out);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, EditFrames,
    testing::Values(EditCase{"Default_keys",
                             {"--gradient", "linear:angle=30", "--softness", "20",
                              "--auto-softness", "--ease", "inout"},
                             "0:0,7:100",
                             true},
                    EditCase{
                        "Own_keys", {"--gradient", "radial", "--keys", "2:30,7:70"}, "", false},
                    EditCase{"Gradient_movie",
                             {"--gradient", "@g.mkv", "--property", "red", "--blur", "2"},
                             "0:0,7:100",
                             true}),
    [](const auto& test) { return std::string(test.param.name); });

// The transition at --at, in seconds or as a timecode, and a clip of 50
// fps under one of 25 taken by time: every other frame, said once.
TEST_F(Edits, StartAtATimeAndTakeAClipOfAnotherRateByTime) {
    ASSERT_NO_FATAL_FAILURE(Clip("a.mkv", 3, 25, 20));
    ASSERT_NO_FATAL_FAILURE(Clip("b.mkv", 5, 50, 30));
    for (const std::string at : {"0.2s", "5", "00:00:00:05"}) {
        const ToolRun run = InDir({"transition", "@a.mkv", "@b.mkv", "--at", at, "--duration",
                                   "0.16s", "--out", "@edit.mkv"});
        EXPECT_EQ(Count(run.err, "b.mkv runs at 50 fps; its frames are taken by time at 25 fps"),
                  1u)
            << run.err;
        const std::vector<std::string> a = Decoded("a.mkv"), b = Decoded("b.mkv"),
                                       out = Decoded("edit.mkv");
        // B's 30 frames at 50 fps are 15 at 25, from frame 5 on.
        ASSERT_EQ(out.size(), 20u) << at;
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_TRUE(out[k] == a[k]) << at << ", frame " << k;
        }
        for (std::size_t k = 9; k < out.size(); ++k) {
            EXPECT_TRUE(out[k] == b[2 * (k - 5)]) << at << ", frame " << k;
        }
        EXPECT_EQ(ProbeMovie(dir / "edit.mkv").rate.num, 25);
    }
}

// A clip whose frames come unevenly is read by its timestamps: output
// frame k shows the frame whose presentation interval holds k / 25 s.
TEST_F(Edits, ReadAVariableRateClipByItsTimestamps) {
    // Frames 0-5 two output frames apart, then 6-11 one apart.
    ASSERT_NO_FATAL_FAILURE(Clip("v.mkv", 3, 25, 12, "setpts='if(lt(N,6),2*N,N+6)/25/TB'"));
    ASSERT_NO_FATAL_FAILURE(Clip("a.mkv", 5, 25, 18));
    const ToolRun run = InDir({"sequence", "--layer", "@a.mkv", "--over", "@v.mkv", "--completion",
                               "100", "--out", "@out.mkv"});
    EXPECT_NE(run.err.find("v.mkv has a variable frame rate"), std::string::npos) << run.err;
    const std::vector<std::string> v = Decoded("v.mkv"), out = Decoded("out.mkv");
    ASSERT_EQ(out.size(), 18u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::size_t shown = k < 12 ? k / 2 : k - 6;
        EXPECT_TRUE(out[k] == v[shown]) << "frame " << k;
    }
}

// Each input's own start replaces --start for it.
TEST_F(Edits, StartEachInputAtItsOwnFrame) {
    ASSERT_NO_FATAL_FAILURE(Clip("a.mkv", 3, 25, 10));
    ASSERT_NO_FATAL_FAILURE(Clip("b.mkv", 5, 25, 10));
    InDir({"sequence", "--layer", "@a.mkv", "--over", "@b.mkv", "--start", "4", "--over-start", "1",
           "--frames", "3", "--completion", "100", "--out", "@under.mkv"});
    InDir({"sequence", "--layer", "@a.mkv", "--over", "@b.mkv", "--start", "4", "--frames", "3",
           "--completion", "0", "--out", "@layer.mkv"});
    const std::vector<std::string> a = Decoded("a.mkv"), b = Decoded("b.mkv"),
                                   under = Decoded("under.mkv"), layer = Decoded("layer.mkv");
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(under[k] == b[k + 1]) << "frame " << k;
        EXPECT_TRUE(layer[k] == a[k + 4]) << "frame " << k;
    }
}

// The rates of the 1001 clocks by name (kept exact by a QuickTime clock), --duration in place of
// --frames, drop-frame keys at 29.97, and a key at the end time on the last frame.
struct TimingCase {
    const char* name;
    std::vector<std::string> args;
    std::int64_t frames;
    std::int32_t rateNum;
    std::uint32_t rateDen;
    const char* said;  // on stderr; "" for no warning at all
};

class Timing : public Edits, public testing::WithParamInterface<TimingCase> {};

TEST_P(Timing, CountsFramesAtTheRate) {
    Write(dir / "layer.png", Row(4, OIIO::TypeDesc::UINT8, {1, 2, 3, 255}));
    std::vector<std::string> args = {"sequence", "--layer", "@layer.png", "--out", "@out.mov"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ToolRun run = InDir(args);
    const MovieInfo info = ProbeMovie(dir / "out.mov");
    EXPECT_EQ(info.frames, GetParam().frames);
    EXPECT_EQ(info.rate.num, GetParam().rateNum);
    EXPECT_EQ(info.rate.den, GetParam().rateDen);
    if (*GetParam().said == '\0') {
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Timing,
    testing::Values(
        TimingCase{"Seconds_at_29_97",
                   {"--fps", "29.97", "--duration", "2s", "--keys", "0:0,2s:100"},
                   60,
                   30000,
                   1001,
                   ""},
        TimingCase{"Timecode_duration_at_25",
                   {"--fps", "25", "--duration", "00:00:01:05", "--keys", "0:0,00:00:01:05:100"},
                   30,
                   25,
                   1,
                   ""},
        TimingCase{"Drop_frame_at_59_94",
                   {"--fps", "59.94", "--duration", "00:01:00;04", "--keys", "0:0,00:01:00;04:100"},
                   3600,
                   60000,
                   1001,
                   ""},
        TimingCase{"Frames_at_23_976",
                   {"--fps", "23.976", "--duration", "5", "--keys", "0:0,4:100"},
                   5,
                   24000,
                   1001,
                   ""},
        TimingCase{"Decimal_rate",
                   {"--fps", "12.5", "--frames", "3", "--keys", "0:0,2:100"},
                   3,
                   25,
                   2,
                   ""},
        TimingCase{"No_keys_warned",
                   {"--frames", "4", "--completion", "30"},
                   4,
                   24,
                   1,
                   "warning: Completion holds one value over all 4 frames (no --keys)"},
        TimingCase{"One_key_warned",
                   {"--frames", "4", "--keys", "1:30"},
                   4,
                   24,
                   1,
                   "over all 4 frames (one key)"}),
    [](const auto& test) { return std::string(test.param.name); });

// What cannot be done is refused before anything is written, with the
// reason, exit status 2.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class EditRefusals : public Edits, public testing::WithParamInterface<Refusal> {};

TEST_P(EditRefusals, SayWhyAndWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(Clip("a.mkv", 3, 25, 10));
    ASSERT_NO_FATAL_FAILURE(Clip("b.mkv", 5, 25, 6));
    Write(dir / "still.png", Row(4, OIIO::TypeDesc::UINT8, {1, 2, 3, 255}));
    std::vector<std::string> args = Placed(GetParam().args);
    args.insert(args.end(), {"--out", dir / "out/edit.mkv"});
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditRefusals,
    testing::Values(
        Refusal{"Longer_than_B",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "0.28s"},
                "--duration 0.28s (7 frames at 25 fps) is longer than B (6 frames at 25 fps)"},
        Refusal{"At_beyond_A",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "2", "--at", "10"},
                "--at 10 is outside A, which has 10 frames at 25 fps (0-9)"},
        Refusal{"Past_the_end_of_A",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "4", "--at", "7"},
                "the transition would need frames 7-10; start it at frame 6 or earlier"},
        Refusal{"One_frame",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "1"},
                "a transition needs 2 frames or more"},
        Refusal{"A_still_picture",
                {"transition", "@still.png", "@b.mkv", "--duration", "2"},
                "is one picture; give a movie, or a frame pattern"},
        Refusal{"Negative_key",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "4", "--keys", "-1:0,3:100"},
                "--keys: frame -1 is before the first frame 0"},
        Refusal{"Negative_key_in_a_sequence",
                {"sequence", "--layer", "@a.mkv", "--keys", "-2:0,3:100"},
                "--keys: frame -2 is before the first frame 0"},
        Refusal{"Drop_frame_at_25",
                {"transition", "@a.mkv", "@b.mkv", "--duration", "00:00:00;04"},
                "counts frames only at 29.97, 59.94 or 119.88 fps, not at 25 fps"},
        Refusal{"Dropped_timecode",
                {"sequence", "--layer", "@a.mkv", "--fps", "29.97", "--duration", "00:01:00;01"},
                "frames 0-1 of minute 1 are skipped"},
        Refusal{"Rate_not_a_number",
                {"sequence", "--layer", "@a.mkv", "--fps", "29.9x"},
                "--fps '29.9x' is not a positive rate"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
