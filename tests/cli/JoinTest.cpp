// Chunk movies of one sequence, rendered apart with --range, joined by the
// real binary: the joined movie is the whole run's, packet for packet and
// frame for frame where the codec is intra-only; chunks that do not fit
// are refused naming the file, and nothing is written.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "cli/Movies.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

constexpr int kFrames = 8;

// A layer with an edge in every channel, so every frame differs.
Picture Layer(int width, int height) {
    Picture p = Row(4, TypeDesc::UINT16, {});
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.values.insert(p.values.end(), {65535.0 * x / width, 65535.0 * y / height,
                                             std::fmod(4099.0 * (x + y), 65535), 65535.0 - x});
        }
    }
    return p;
}

class Join : public SucceedingRuns {
protected:
    void SetUp() override {
        Write(dir / "layer.png", Layer(32, 16));
        Write(dir / "small.png", Layer(16, 8));
    }

    // Frames `range` of the test sequence into dir/name; extra holds
    // options and their values, which replace the common ones they name.
    void Render(const std::string& name, const std::string& range,
                const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"sequence",
                                         "--layer",
                                         dir / "layer.png",
                                         "--gradient",
                                         "linear:angle=30",
                                         "--frames",
                                         std::to_string(kFrames),
                                         "--keys",
                                         "0:0,7:100",
                                         "--out",
                                         dir / name};
        if (!range.empty()) {
            args.insert(args.end(), {"--range", range});
        }
        for (std::size_t i = 0; i + 1 < extra.size(); i += 2) {
            const auto common = std::find(args.begin(), args.end(), extra[i]);
            const std::string value =
                OIIO::Strutil::replace(extra[i + 1], "DIR", dir.Path().string());
            if (common != args.end()) {
                *(common + 1) = value;
            } else {
                args.insert(args.end(), {extra[i], value});
            }
        }
        Tool(args);
    }

    // A program run in dir, names relative to it.
    ToolRun InDir(const std::string& program, const std::vector<std::string>& args) {
        return RunCommand("cd " + Quoted(dir.Path().string()) + " && ", program, args);
    }

    ToolRun Joining(const std::vector<std::string>& chunks, const std::string& out) {
        std::vector<std::string> args = {"join"};
        args.insert(args.end(), chunks.begin(), chunks.end());
        args.insert(args.end(), {"--out", out});
        return InDir(MVS_CLI_BINARY, args);
    }

    // The ffmpeg program's line a frame (decoded) or a packet (copied):
    // stream, times, size and checksum.
    std::vector<std::string> Hashes(const std::string& movie, bool decode) {
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", movie};
        if (!decode) {
            args.insert(args.end(), {"-c", "copy"});
        }
        args.insert(args.end(), {"-f", "framemd5", "-"});
        const ToolRun run = InDir("ffmpeg", args);
        EXPECT_EQ(run.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << run.err;
        std::vector<std::string> lines;
        for (const std::string& line : OIIO::Strutil::splits(run.out, "\n")) {
            if (!line.empty() && line[0] != '#') {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

struct IdentityCase {
    const char* name;
    const char* extension;
};

class JoinedIntraMovie : public Join, public testing::WithParamInterface<IdentityCase> {};

// Uneven chunks, one of a single frame, named out of order: the joined
// movie holds the whole run's packets at its times and decodes to its
// frames.
TEST_P(JoinedIntraMovie, IsTheWholeRunPacketForPacket) {
    const std::string ext = GetParam().extension;
    Render("whole" + ext, "");
    Render("c" + ext, "4-7");
    Render("a" + ext, "0-2");
    Render("b" + ext, "3");
    const ToolRun run = Joining({"c" + ext, "a" + ext, "b" + ext}, "joined" + ext);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("3 chunks joined, frames 0-7"), std::string::npos) << run.err;
    const std::vector<std::string> packets = Hashes("whole" + ext, false);
    EXPECT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(Hashes("joined" + ext, false), packets);
    EXPECT_EQ(Hashes("joined" + ext, true), Hashes("whole" + ext, true));
    // The joined movie is a whole sequence of its own: it joins again.
    ASSERT_EQ(Joining({"joined" + ext}, "again" + ext).status, 0);
    EXPECT_EQ(Hashes("again" + ext, false), packets);
}

INSTANTIATE_TEST_SUITE_P(Codecs, JoinedIntraMovie,
                         testing::Values(IdentityCase{"Ffv1_mkv", ".mkv"},
                                         IdentityCase{"Prores_mov", ".mov"}),
                         [](const auto& test) { return std::string(test.param.name); });

// H.264 chunks are encodings of their own: the joined movie has the whole
// run's frames, size and rate, and a key frame where each chunk begins.
TEST_F(Join, JoinedH264HasTheWholeRunsFramesSizeAndRate) {
    Render("whole.mp4", "", {"--fps", "30000/1001"});
    Render("b.mp4", "5-7", {"--fps", "30000/1001"});
    Render("a.mp4", "0-4", {"--fps", "30000/1001"});
    const ToolRun run = Joining({"b.mp4", "a.mp4"}, "joined.mp4");
    ASSERT_EQ(run.status, 0) << run.err;
    const MovieInfo whole = ProbeMovie(dir / "whole.mp4"), joined = ProbeMovie(dir / "joined.mp4");
    EXPECT_EQ(joined.frames, kFrames);
    EXPECT_EQ(joined.width, whole.width);
    EXPECT_EQ(joined.height, whole.height);
    EXPECT_EQ(joined.rate.num, 30000);
    EXPECT_EQ(joined.rate.den, 1001u);
    // Packets in decoding order: chunk b's first follows chunk a's five.
    const ToolRun keys = InDir("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                           "packet=flags", "-of", "csv=p=0", "joined.mp4"});
    ASSERT_EQ(keys.status, 0) << keys.err;
    const std::vector<std::string> flags = OIIO::Strutil::splits(keys.out, "\n");
    ASSERT_GE(flags.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(flags[0][0], 'K');
    EXPECT_EQ(flags[5][0], 'K');
}

// Sound beside the pictures is copied too, each chunk's after the one before.
TEST_F(Join, CopiesEveryChunksSound) {
    Render("va.mkv", "0-3");
    Render("vb.mkv", "4-7");
    for (const std::string name : {"a", "b"}) {
        const ToolRun run =
            InDir("ffmpeg", {"-nostdin", "-v", "error", "-i", "v" + name + ".mkv", "-f", "lavfi",
                             "-i", name == "a" ? "sine=f=440:d=0.5" : "sine=f=660:d=0.5", "-c:v",
                             "copy", "-c:a", "pcm_s16le", "-shortest", name + ".mkv"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    ASSERT_EQ(Joining({"b.mkv", "a.mkv"}, "joined.mkv").status, 0);
    // Packets of the sound (stream 1) by size and checksum, times aside.
    auto sound = [&](const std::string& movie) {
        std::vector<std::string> packets;
        for (const std::string& line : Hashes(movie, false)) {
            const std::vector<std::string> fields = OIIO::Strutil::splits(line, ",");
            if (OIIO::Strutil::strip(fields.front()) == "1") {
                packets.push_back(fields[4] + fields[5]);
            }
        }
        return packets;
    };
    std::vector<std::string> expected = sound("a.mkv");
    const std::vector<std::string> second = sound("b.mkv");
    ASSERT_FALSE(second.empty());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sound("joined.mkv"), expected);
}

// Chunks rendered, then perhaps changed by a shell line, then joined: the
// join fails with `status`, its message naming the file, and the folder
// is as it was.
struct ChunkSpec {
    const char* file;
    const char* range;
    std::vector<std::string> extra;
};

struct RefusalCase {
    const char* name;
    std::vector<ChunkSpec> chunks;
    const char* shell;  // run in the folder after rendering, or null
    std::vector<std::string> joined;
    const char* out;
    int status;
    const char* says;
};

const std::vector<RefusalCase> kRefusals = {
    {"Another_codec",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {"--codec", "prores_ks"}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: its video codec is prores where a.mkv's is ffv1"},
    {"Another_size",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {"--layer", "DIR/small.png"}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: its video size is 16x8 where a.mkv's is 32x16"},
    {"Another_rate",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {"--fps", "25"}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: its rate is 25/1 where a.mkv's is 24/1"},
    {"Another_pixel_format",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {"--depth", "8"}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: its video pixel format is bgra where a.mkv's is gbrap16le"},
    {"Other_encoder_settings",
     {{"a.mp4", "0-3", {"--quality", "18"}}, {"b.mp4", "4-7", {"--quality", "30"}}},
     nullptr,
     {"a.mp4", "b.mp4"},
     "joined.mp4",
     1,
     "cannot join b.mp4 after a.mp4: its video was encoded with other settings"},
    {"Another_sequence",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-9", {"--frames", "10"}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: it is of a sequence of 10 frames where a.mkv's is of 8"},
    {"Gap",
     {{"a.mkv", "0-2", {}}, {"b.mkv", "5-7", {}}},
     nullptr,
     {"b.mkv", "a.mkv"},
     "joined.mkv",
     1,
     "frames 3-4 are in none of the chunks (b.mkv starts at frame 5)"},
    {"Missing_start",
     {{"b.mkv", "4-7", {}}},
     nullptr,
     {"b.mkv"},
     "joined.mkv",
     1,
     "frames 0-3 are in none of the chunks (b.mkv starts at frame 4)"},
    {"Missing_end",
     {{"a.mkv", "0-3", {}}},
     nullptr,
     {"a.mkv"},
     "joined.mkv",
     1,
     "frames 4-7 of the sequence's 8 are in none of the chunks (a.mkv ends at frame 3)"},
    {"Overlap",
     {{"a.mkv", "0-4", {}}, {"b.mkv", "3-7", {}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv (frames 3-7): it overlaps a.mkv (frames 0-4)"},
    {"Same_chunk_twice",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {}}},
     nullptr,
     {"a.mkv", "b.mkv", "./a.mkv"},
     "joined.mkv",
     1,
     "cannot join ./a.mkv (frames 0-3): it overlaps a.mkv (frames 0-3)"},
    {"Not_a_chunk",
     {{"a.mkv", "0-3", {}}},
     "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=32x16:rate=24 -frames:v 4 -c:v ffv1 b.mkv",
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv: it does not record which frames of a sequence it holds"},
    {"Sound_in_one_chunk_only",
     {{"a.mkv", "0-3", {}}, {"v.mkv", "4-7", {}}},
     "ffmpeg -nostdin -v error -i v.mkv -f lavfi -i sine=d=0.2 -c:v copy -c:a pcm_s16le b.mkv",
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv after a.mkv: it has 2 streams"},
    {"Subtitles_it_would_drop",
     {{"a.mkv", "0-3", {}}, {"v.mkv", "4-7", {}}},
     "printf '1\\n00:00:00,000 --> 00:00:00,100\\nhello\\n' > s.srt && "
     "ffmpeg -nostdin -v error -i v.mkv -i s.srt -c copy b.mkv",
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv: its stream 1 is subtitle, which join does not copy"},
    {"Damaged_chunk",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {}}},
     "truncate -s 2000 b.mkv",
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "cannot join b.mkv: its video has no pixel format (is the file cut short?)"},
    {"Missing_chunk",
     {{"a.mkv", "0-3", {}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mkv",
     1,
     "b.mkv"},
    {"Output_is_a_chunk",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "./b.mkv",
     2,
     "--out ./b.mkv is the chunk b.mkv"},
    {"Output_not_a_movie",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.png",
     2,
     "--out joined.png is not a movie"},
    {"Container_cannot_hold_the_codec",
     {{"a.mkv", "0-3", {}}, {"b.mkv", "4-7", {}}},
     nullptr,
     {"a.mkv", "b.mkv"},
     "joined.mp4",
     2,
     "--out joined.mp4: mp4 cannot hold ffv1"},
};

class JoinRefusal : public Join, public testing::WithParamInterface<RefusalCase> {};

TEST_P(JoinRefusal, NamesTheFileAndWritesNothing) {
    const RefusalCase& c = GetParam();
    for (const ChunkSpec& chunk : c.chunks) {
        Render(chunk.file, chunk.range, chunk.extra);
    }
    if (c.shell) {
        const ToolRun run = InDir("sh", {"-c", c.shell});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::vector<std::string> before = dir.Entries();
    const ToolRun run = Joining(c.joined, c.out);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // One line of the tool's own, whatever the libraries said before it.
    EXPECT_EQ(OIIO::Strutil::splits(run.err, "morvenshutter:").size(), 2u) << run.err;
    EXPECT_EQ(dir.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
