// Movies through the real binary: a lossless movie holds exactly what the
// image files hold, a lossy one has the frames, size and rate asked for,
// and a movie too short for the sequence is refused before anything is
// written.

#include <gtest/gtest.h>

#include "cli/Movies.h"
#include "cli/Text.h"
#include "tests/cli/OiioPictures.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// A small layer whose red runs across the frame, for a wipe with an edge.
Picture Ramp(TypeDesc type, int width, int height, int frame) {
    return Drawn(type, width, height, [&](int x, int y, int top) {
        const double max = top;
        return std::array<double, 4>{std::floor(max * (x + 0.5) / width),
                                     std::floor(max * y / height),
                                     std::fmod(37.0 * (frame + 1) * (x + 1), max), max - x};
    });
}

// Frames as stored in a movie, read back through the tool's own reader.
std::vector<std::vector<double>> MovieFrames(MovieReader& reader, int count) {
    std::vector<std::vector<double>> frames;
    for (int k = 0; k < count; ++k) {
        const auto image = reader.Take(k);
        const OIIO::ImageBuf rgba = ImageOf(image->rgba);
        const OIIO::ImageSpec& header = rgba.spec();
        EXPECT_TRUE(header.format == TypeDesc::UINT8 || header.format == TypeDesc::UINT16);
        std::vector<std::uint16_t> values(header.image_pixels() * 4);
        rgba.get_pixels(OIIO::ROI::All(), header.format, values.data());
        std::vector<double> stored;
        if (header.format == TypeDesc::UINT8) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
            stored.assign(bytes, bytes + values.size());
        } else {
            stored.assign(values.begin(), values.end());
        }
        frames.push_back(std::move(stored));
    }
    return frames;
}

std::vector<std::vector<double>> MovieFrames(const std::string& path, int count) {
    MovieReader reader(path, 0, 2);
    return MovieFrames(reader, count);
}

class Movies : public SucceedingRuns {};

struct DepthCase {
    const char* name;
    TypeDesc type;
};

class LosslessMovie : public Movies, public testing::WithParamInterface<DepthCase> {};

// The same sequence written as PNG frames and as an FFV1 movie: every value
// of every frame alike, alpha included. The layer is a movie too, so the
// decoding side is held to the image files as well.
TEST_P(LosslessMovie, HoldsExactlyWhatTheImageFilesHold) {
    constexpr int kFrames = 4;
    for (int k = 0; k < kFrames; ++k) {
        Write(dir / Format("in_{:04d}.png", k), Ramp(GetParam().type, 24, 8, k));
    }
    const std::vector<std::string> common = {"--frames",   "4",  "--keys",     "0:10,3:90",
                                             "--softness", "20", "--property", "red"};
    auto sequence = [&](const std::string& layer, const std::string& out) {
        std::vector<std::string> args = {"sequence", "--layer", layer, "--out", out};
        args.insert(args.end(), common.begin(), common.end());
        return Tool(args);
    };
    sequence(dir / "in_%04d.png", dir / "png_%04d.png");
    sequence(dir / "in_%04d.png", dir / "wipe.mkv");
    const std::vector<std::vector<double>> frames = MovieFrames(dir / "wipe.mkv", kFrames);
    for (int k = 0; k < kFrames; ++k) {
        const Picture png = Read(dir / Format("png_{:04d}.png", k));
        EXPECT_EQ(png.type, GetParam().type);
        EXPECT_EQ(frames[static_cast<std::size_t>(k)], png.values) << "frame " << k;
    }

    // A movie input reads as its frames' files do.
    Tool({"sequence", "--layer", dir / "in_%04d.png", "--frames", "4", "--completion", "0", "--out",
          dir / "in.mkv"});
    sequence(dir / "in.mkv", dir / "again_%04d.png");
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(Read(dir / Format("again_{:04d}.png", k)).values,
                  Read(dir / Format("png_{:04d}.png", k)).values)
            << "frame " << k;
    }
}

// A movie beneath composites as its frames' files do: its decoded rows
// lie at the libraries' alignment, further apart than the layer's.
TEST_P(LosslessMovie, BeneathCompositesAsItsFramesFilesDo) {
    for (int k = 0; k < 2; ++k) {
        Write(dir / Format("under_{}.png", k), Ramp(GetParam().type, 22, 6, k + 5));
    }
    Write(dir / "layer.png", Ramp(GetParam().type, 22, 6, 0));
    // The movie and the files it is compared with both as the tool writes them.
    for (const std::string out : {"under.mkv", "written_%d.png"}) {
        Tool({"sequence", "--layer", dir / "under_%d.png", "--frames", "2", "--completion", "0",
              "--out", dir / out});
    }
    auto over = [&](const std::string& under, const std::string& out) {
        Tool({"sequence", "--layer", dir / "layer.png", "--over", dir / under, "--frames", "2",
              "--keys", "0:30,1:70", "--softness", "40", "--out", dir / out});
    };
    over("under.mkv", "movie_%d.png");
    over("written_%d.png", "files_%d.png");
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Read(dir / Format("movie_{}.png", k)).values,
                  Read(dir / Format("files_{}.png", k)).values)
            << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, LosslessMovie,
                         testing::Values(DepthCase{"Eight_bit", TypeDesc::UINT8},
                                         DepthCase{"Sixteen_bit", TypeDesc::UINT16}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Movies, LossyMp4HasTheFramesSizeAndRateAskedFor) {
    Write(dir / "layer.png", Ramp(TypeDesc::UINT8, 64, 36, 0));
    const ToolRun run =
        Tool({"sequence", "--layer", dir / "layer.png", "--frames", "7", "--fps", "30000/1001",
              "--keys", "0:0,6:100", "--quality", "30", "--out", dir / "wipe.mp4"});
    // H.264 in yuv420p has no alpha: said once, and composited over black.
    EXPECT_NE(run.err.find("cannot hold alpha"), std::string::npos) << run.err;
    const MovieInfo info = ProbeMovie(dir / "wipe.mp4");
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.frames, 7);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 36);
    EXPECT_EQ(info.rate.num, 30000);
    EXPECT_EQ(info.rate.den, 1001u);
    EXPECT_FALSE(info.alpha);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"layer.png", "wipe.mp4"}));

    // Frame 6 is wiped whole: black everywhere, within the codec's loss.
    const std::vector<std::vector<double>> frames = MovieFrames(dir / "wipe.mp4", 7);
    for (std::size_t i = 0; i < frames[6].size(); ++i) {
        ASSERT_LE(frames[6][i], i % 4 == 3 ? 255.0 : 3.0) << i;
    }
}

// Container defaults, and a codec named; each reads back with its frames.
struct ContainerCase {
    const char* name;
    const char* file;
    std::vector<std::string> extra;
    const char* codec;
    bool alpha;
};

class Containers : public Movies, public testing::WithParamInterface<ContainerCase> {};

TEST_P(Containers, WriteTheirCodec) {
    Write(dir / "layer.png", Ramp(TypeDesc::UINT8, 32, 16, 0));
    std::vector<std::string> args = {"sequence",  "--layer", dir / "layer.png",
                                     "--frames",  "3",       "--keys",
                                     "0:0,2:100", "--out",   dir / GetParam().file};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    Tool(args);
    const MovieInfo info = ProbeMovie(dir / GetParam().file);
    EXPECT_EQ(info.codec, GetParam().codec);
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.alpha, GetParam().alpha);
    // Read back: the last frame is wiped whole, transparent where alpha is
    // kept, the background colour (black) where it is not.
    const std::vector<std::vector<double>> frames = MovieFrames(dir / GetParam().file, 3);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames[2].size(); i += 4) {
        ASSERT_LE(frames[2][i], 3.0) << i;
        ASSERT_NEAR(frames[2][i + 3], GetParam().alpha ? 0.0 : 255.0, 3.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Containers,
    testing::Values(ContainerCase{"Mov_prores_4444", "w.mov", {}, "prores", true},
                    ContainerCase{"Mkv_ffv1", "w.mkv", {}, "ffv1", true},
                    ContainerCase{"Webm_vp9", "w.webm", {}, "vp9", true},
                    ContainerCase{
                        "Mkv_with_h264_named", "w.mkv", {"--codec", "libx264"}, "h264", false}),
    [](const auto& test) { return std::string(test.param.name); });

// Movies the ffmpeg program made, sound and all: a reader takes the
// streams its probe found rather than find them again, and decodes the
// frames it would have decoded, in containers that declare their streams
// and in one that does not; the sound's facts come with the probe.
struct ProbedCase {
    const char* name;
    const char* file;
    std::vector<std::string> codecs;
    int soundRate;  // 0: no sound
};

class ProbedStreams : public Movies, public testing::WithParamInterface<ProbedCase> {};

TEST_P(ProbedStreams, DecodeAsStreamsFoundAgain) {
    const ProbedCase& c = GetParam();
    const std::string movie = dir / c.file;
    std::vector<std::string> args = {
        "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=24:d=0.5"};
    if (c.soundRate > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i", Format("sine=r={}:d=0.5", c.soundRate),
                                 "-map", "1:a", "-map", "0:v"});
    }
    args.insert(args.end(), c.codecs.begin(), c.codecs.end());
    args.push_back(movie);
    const ToolRun made = RunCommand("", "ffmpeg", args);
    ASSERT_EQ(made.status, 0) << "ffmpeg (scripts/setup.sh installs it): " << made.err;

    const MovieInfo probed = ProbeMovie(movie);
    ASSERT_EQ(probed.frames, 12);
    ASSERT_TRUE(probed.video);
    EXPECT_EQ(probed.sound.has_value(), c.soundRate > 0);
    if (probed.sound) {
        EXPECT_EQ(probed.sound->rate, c.soundRate);
        EXPECT_EQ(probed.sound->channels, 1);
    }
    MovieInfo unprobed = probed;
    unprobed.video.reset();
    MovieReader fromProbe(movie, probed, 0, 2), foundAgain(movie, unprobed, 0, 2);
    EXPECT_EQ(MovieFrames(fromProbe, 12), MovieFrames(foundAgain, 12));
    EXPECT_THROW(fromProbe.Take(12), Failure);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ProbedStreams,
    testing::Values(
        ProbedCase{"Mp4_h264_after_aac", "p.mp4", {"-c:v", "libx264", "-c:a", "aac"}, 48000},
        ProbedCase{"Mkv_ffv1_after_flac", "p.mkv", {"-c:v", "ffv1", "-c:a", "flac"}, 44100},
        ProbedCase{"Mov_prores", "p.mov", {"-c:v", "prores_ks"}, 0},
        ProbedCase{"Avi_mpeg4_after_pcm", "p.avi", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, 22050},
        ProbedCase{"Transport_stream_mpeg2_after_mp2",
                   "p.ts",
                   {"-c:v", "mpeg2video", "-c:a", "mp2"},
                   48000}),
    [](const auto& test) { return std::string(test.param.name); });

// A movie of three frames asked for five: refused naming the file and the
// frame, and no frame, movie or temporary file left.
TEST_F(Movies, TooShortAMovieIsRefusedBeforeAnythingIsWritten) {
    Write(dir / "layer.png", Ramp(TypeDesc::UINT8, 16, 8, 0));
    Tool({"sequence", "--layer", dir / "layer.png", "--frames", "3", "--completion", "0", "--out",
          dir / "short.mkv"});
    std::filesystem::create_directory(dir / "out");
    for (const std::string& out : {dir / "out/f_%04d.png", dir / "out/w.mp4"}) {
        for (const std::vector<std::string>& inputs :
             {std::vector<std::string>{"--layer", dir / "short.mkv"},
              std::vector<std::string>{"--layer", dir / "layer.png", "--over",
                                       dir / "short.mkv"}}) {
            std::vector<std::string> args = {"sequence", "--frames", "5", "--out", out};
            args.insert(args.end(), inputs.begin(), inputs.end());
            const ToolRun run = RunTool(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("cannot read frame 3 of " + dir / "short.mkv"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("the movie has 3 frames"), std::string::npos) << run.err;
            EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
        }
    }
    // --start moves the window: frames 1..2 exist, 1..3 do not.
    Tool({"sequence", "--layer", dir / "short.mkv", "--start", "1", "--frames", "2", "--out",
          dir / "out/s_%d.png"});
    const ToolRun past = RunTool({"sequence", "--layer", dir / "short.mkv", "--start", "1",
                                  "--frames", "3", "--out", dir / "out/t_%d.png"});
    EXPECT_NE(past.err.find("cannot read frame 3 of"), std::string::npos) << past.err;
}

// A frame that fails half way stops the movie: the message names the
// frame's file, not the encoder the failure stopped, and no movie or
// temporary file is left.
TEST_F(Movies, AFrameThatFailsStopsTheMovieAndLeavesNothing) {
    std::filesystem::create_directory(dir / "out");
    for (int k = 0; k < 8; ++k) {
        Write(dir / Format("in_{}.png", k), Ramp(TypeDesc::UINT8, 16, 8, k));
    }
    std::ofstream(dir / "in_3.png", std::ios::trunc) << "not a picture";
    const ToolRun run = RunTool({"sequence", "--layer", dir / "in_%d.png", "--frames", "8",
                                 "--jobs", "3", "--out", dir / "out/w.mp4"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read " + dir / "in_3.png"), std::string::npos) << run.err;
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

// Sources of 10 bits and more render at 16 bits, as a deep image file does;
// 8-bit ones stay 8-bit.
TEST_F(Movies, DepthFollowsTheSourceBits) {
    Write(dir / "deep.png", Ramp(TypeDesc::UINT16, 16, 8, 0));
    Write(dir / "shallow.png", Ramp(TypeDesc::UINT8, 16, 8, 0));
    Tool({"sequence", "--layer", dir / "deep.png", "--frames", "2", "--completion", "0", "--out",
          dir / "ten.mov"});
    Tool({"sequence", "--layer", dir / "shallow.png", "--frames", "2", "--completion", "0", "--out",
          dir / "eight.mp4"});
    EXPECT_TRUE(ProbeMovie(dir / "ten.mov").deep);
    EXPECT_FALSE(ProbeMovie(dir / "eight.mp4").deep);
    Tool({"render", "--layer", dir / "ten.mov", "--completion", "0", "--out", dir / "ten.png"});
    Tool({"render", "--layer", dir / "eight.mp4", "--completion", "0", "--out", dir / "eight.png"});
    EXPECT_EQ(Read(dir / "ten.png").type, TypeDesc::UINT16);
    EXPECT_EQ(Read(dir / "eight.png").type, TypeDesc::UINT8);
}

// Without --frames and --fps, a movie layer gives both; render takes one
// frame of it with --frame.
TEST_F(Movies, MovieLayerSetsFramesAndRateAndRenderPicksAFrame) {
    for (int k = 0; k < 3; ++k) {
        Write(dir / Format("in_{}.png", k), Ramp(TypeDesc::UINT8, 16, 8, k));
    }
    Tool({"sequence", "--layer", dir / "in_%d.png", "--frames", "3", "--fps", "25", "--completion",
          "0", "--out", dir / "in.mkv"});
    // 0.1 s is frame 2.5, so 3, at the movie's 25 fps (at 24 it would be 2).
    const ToolRun run = Tool({"sequence", "--layer", dir / "in.mkv", "--keys", "0:0,0.1s:100",
                              "--out", dir / "out.mkv"});
    EXPECT_NE(run.err.find("3 frames (0-2)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: the key at frame 3 is beyond the last frame 2"),
              std::string::npos)
        << run.err;
    const MovieInfo info = ProbeMovie(dir / "out.mkv");
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.rate.num, 25);
    EXPECT_EQ(info.rate.den, 1u);

    Tool({"render", "--layer", dir / "in.mkv", "--frame", "2", "--completion", "0", "--out",
          dir / "two.png"});
    EXPECT_EQ(Read(dir / "two.png").values, Read(dir / "in_2.png").values);
}

}  // namespace
}  // namespace mvs::cli::test
