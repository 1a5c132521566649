// Movie files that lie about themselves, are named like URLs, or ask an
// encoder for what it cannot do, on the real binary: the run ends with the
// status and message it should, and leaves behind only what it finished.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

namespace fs = std::filesystem;

// A YUV4MPEG2 movie of mid-grey 4:2:0 frames, its header as declared.
std::string Y4m(int width, int height, int frames, const std::string& rate = "24:1") {
    std::string movie = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                        " F" + rate + " Ip A1:1 C420jpeg\n";
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
        2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    for (int f = 0; f < frames; ++f) {
        movie += "FRAME\n" + std::string(bytes, static_cast<char>(128));
    }
    return movie;
}

void Put(const TempDir& d, const std::string& name, const std::string& bytes) {
    std::ofstream(d / name, std::ios::binary) << bytes;
}

// Runs a command line in d (the tool first), as a shell would, so relative
// names reach the tool as typed; `limit` is prlimit's --as when not empty.
ToolRun RunIn(const TempDir& d, const std::string& tool, const std::vector<std::string>& args,
              const std::string& limit = {}) {
    std::string prefix = "cd " + Quoted(d.Path().string()) + " && ";
    if (!limit.empty()) {
        prefix.append("prlimit --as=").append(limit).append(" ");
    }
    return RunCommand(prefix, tool, args);
}

// Makes in/NAME with the tool from the 16×8 layer: `frames` frames.
void Encode(const TempDir& d, const std::string& name, int frames) {
    const ToolRun run = RunIn(d, MVS_CLI_BINARY,
                              {"sequence", "--layer", "in/layer.png", "--frames",
                               std::to_string(frames), "--out", "in/" + name});
    ASSERT_EQ(run.status, 0) << run.err;
}

// Runs the ffmpeg program on the files of in/.
void Ffmpeg(const TempDir& d, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = RunIn(d, "ffmpeg", all);
    ASSERT_EQ(run.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << run.err;
}

// in/full.mp4, 48 frames, and from it in/cut.mp4, cut half a second in
// without re-encoding: its edit list hides the first 12 of its 48 samples.
void CutClip(const TempDir& d) {
    ASSERT_NO_FATAL_FAILURE(Encode(d, "full.mp4", 48));
    Ffmpeg(d, {"-ss", "0.5", "-i", "in/full.mp4", "-c", "copy", "in/cut.mp4"});
}

// in/trunc.mp4: in/full.mp4 with its index first, its last packets cut off.
void TruncatedClip(const TempDir& d) {
    ASSERT_NO_FATAL_FAILURE(Encode(d, "full.mp4", 48));
    ASSERT_NO_FATAL_FAILURE(
        Ffmpeg(d, {"-i", "in/full.mp4", "-c", "copy", "-movflags", "+faststart", "in/fs.mp4"}));
    fs::copy_file(d / "in/fs.mp4", d / "in/trunc.mp4");
    fs::resize_file(d / "in/trunc.mp4", fs::file_size(d / "in/fs.mp4") * 85 / 100);
}

struct Case {
    const char* name;
    // Makes what the command needs in d/in, beside the 16×8 in/layer.png.
    std::function<void(const TempDir&)> make;
    std::vector<std::string> args;  // run in d
    int status;
    const char* words;              // in stderr; for a success, in stdout or stderr
    std::vector<std::string> made;  // all that is left in d beside in/
    const char* memory = "";        // prlimit's --as
};

const Case kCases[] = {
    // Frame counts: what the movie shows, so a short one is refused before
    // anything is written.
    {"Edit_list_counts_the_frames_shown",
     CutClip,
     {"sequence", "--layer", "in/cut.mp4", "--out", "o.mkv"},
     0,
     "36 frames (0-35)",
     {"o.mkv"}},
    {"Edit_list_frames_beyond_those_shown_refused",
     CutClip,
     {"sequence", "--layer", "in/cut.mp4", "--frames", "37", "--out", "f_%d.png"},
     1,
     "the movie has 36 frames",
     {}},
    {"Truncated_file_counts_the_frames_it_holds",
     TruncatedClip,
     {"sequence", "--layer", "in/trunc.mp4", "--out", "o.mkv"},
     0,
     "rendered",
     {"o.mkv"}},
    {"Truncated_file_frames_beyond_those_it_holds_refused",
     TruncatedClip,
     {"sequence", "--layer", "in/trunc.mp4", "--frames", "48", "--out", "f_%d.png"},
     1,
     "the movie has",
     {}},
    // Encoders: every value checked, and refused with what it may be.
    {"H264_quality_below_its_range",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--quality", "-5", "--out", "o.mp4"},
     2,
     "--quality -5 is outside libx264's CRF range of 0 to 51",
     {}},
    {"H264_quality_beyond_any_float",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--quality", "1e300", "--out",
      "o.mp4"},
     2,
     "outside libx264's CRF range of 0 to 51",
     {}},
    {"ProRes_quality_beyond_an_int",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--quality", "1e300", "--out",
      "o.mov"},
     2,
     "outside prores_ks's quantiser range of 1 to 64",
     {}},
    {"Rate_finer_than_the_container_keeps",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--fps", "1000000", "--out", "o.mkv"},
     2,
     "at most 1000 frames a second",
     {}},
    {"Codec_the_container_cannot_hold",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--codec", "ffv1", "--out", "o.mp4"},
     2,
     "--codec ffv1 cannot go in .mp4 (mp4); it holds",
     {}},
    {"FFV1_one_pixel_wide",
     [](const TempDir& d) {
         Picture one;
         one.width = 1;
         one.height = 8;
         one.channels = 4;
         one.values.assign(8 * 4, 100.0);
         Write(d / "in/one.png", one);
     },
     {"sequence", "--layer", "in/one.png", "--frames", "2", "--out", "o.mkv"},
     0,
     "rendered",
     {"o.mkv"}},

    // Rates: a long variable-rate clip's average rate in the host's times.
    {"Long_clip_at_a_rate_of_a_huge_denominator",
     [](const TempDir& d) { Put(d, "in/phone.y4m", Y4m(2, 2, 4000, "72000000:2400001")); },
     {"sequence", "--layer", "in/phone.y4m", "--range", "3998-3999", "--out", "f_%d.png"},
     0,
     "2 frames (3998-3999)",
     {"f_3998.png", "f_3999.png"}},

    // Names: a file is a file, whatever the libraries' URL syntax makes of it.
    {"Explicit_file_prefix_is_part_of_the_name",
     [](const TempDir& d) { Put(d, "file:x.y4m", Y4m(16, 8, 2)); },
     {"render", "--layer", "file:x.y4m", "--out", "o.png"},
     0,
     "",
     {"file:x.y4m", "o.png"}},
    {"Explicit_file_prefix_names_no_file",
     [](const TempDir& d) { Put(d, "in/x.y4m", Y4m(16, 8, 2)); },
     {"render", "--layer", "file:in/x.y4m", "--out", "o.png"},
     1,
     "cannot read file:in/x.y4m: no such file",
     {}},
    {"Colon_in_a_relative_movie_name_read",
     [](const TempDir& d) {
         Encode(d, "a.mp4", 2);
         fs::rename(d / "in/a.mp4", d / "take:1.mp4");
     },
     {"render", "--layer", "take:1.mp4", "--out", "o.png"},
     0,
     "",
     {"o.png", "take:1.mp4"}},
    {"Colon_in_a_movie_output_name",
     [](const TempDir&) {},
     {"sequence", "--layer", "in/layer.png", "--frames", "2", "--out", "out:1.mkv"},
     0,
     "",
     {"out:1.mkv"}},
    {"Directory_as_movie",
     [](const TempDir& d) { fs::create_directory(d / "in/folder.mp4"); },
     {"render", "--layer", "in/folder.mp4", "--out", "o.png"},
     1,
     "in/folder.mp4: it is a directory, not a movie file",
     {}},
    {"Named_pipe_as_movie",
     [](const TempDir& d) { mkfifo((d / "in/pipe.mkv").c_str(), 0644); },
     {"render", "--layer", "in/pipe.mkv", "--out", "o.png"},
     1,
     "in/pipe.mkv: it is a named pipe (FIFO), not a movie file",
     {}},

    // Limits: a header's size is refused before anything is decoded at it.
    {"Huge_y4m_header_above_the_side_limit",
     [](const TempDir& d) { Put(d, "in/huge.y4m", Y4m(16000, 16000, 0) + "FRAME\n"); },
     {"render", "--layer", "in/huge.y4m", "--max-side", "1000", "--max-megapixels", "1", "--out",
      "o.png"},
     1,
     "16000x16000 is larger than the limit of 1000 pixels a side (--max-side)",
     {},
     "1073741824"},
    {"Movie_above_the_megapixel_limit",
     [](const TempDir& d) { Put(d, "in/wide.y4m", Y4m(3000, 1000, 0) + "FRAME\n"); },
     {"sequence", "--layer", "in/layer.png", "--over", "in/wide.y4m", "--max-megapixels", "1",
      "--frames", "1", "--out", "f_%d.png"},
     1,
     "3000x1000 is more than the limit of 1 megapixel (--max-megapixels)",
     {},
     "1073741824"},
};

class HostileMovies : public testing::TestWithParam<Case> {};

TEST_P(HostileMovies, EndsAsItShouldLeavingOnlyWhatItFinished) {
    const Case& c = GetParam();
    TempDir d;
    fs::create_directory(d / "in");
    Picture layer;  // 16×8: H.264 needs an even height
    layer.width = 16;
    layer.height = 8;
    layer.channels = 4;
    layer.values.assign(16 * 8 * 4, 200.0);
    Write(d / "in/layer.png", layer);
    ASSERT_NO_FATAL_FAILURE(c.make(d));
    // The address sanitizer cannot start under an address-space limit; its
    // build still sees the refusal, which comes before any pixel memory.
    const ToolRun run = RunIn(d, MVS_CLI_BINARY, c.args, kAddressSanitizer ? "" : c.memory);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((c.status == 0 ? run.out + run.err : run.err).find(c.words), std::string::npos)
        << run.err;
    if (c.status != 0) {
        // The libraries' own complaints may come first.
        EXPECT_NE(("\n" + run.err).find("\nmorvenshutter: error: "), std::string::npos) << run.err;
    }
    std::vector<std::string> left = d.Entries();
    std::erase(left, "in");
    EXPECT_EQ(left, c.made);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileMovies, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

}  // namespace
}  // namespace mvs::cli::test
