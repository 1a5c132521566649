// A movie's shape through the real binary: a clip whose display matrix
// turns it is read turned, as players show it, and written upright; a
// clip's sample aspect ratio is the effect's pixel aspect and the
// output's. The clips are made by the ffmpeg program and the outputs read
// by ffprobe.

#include <gtest/gtest.h>

#include "cli/Text.h"
#include "tests/cli/Ffmpeg.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

// A lossless RGB clip, wider than high, with nothing symmetric about it.
void MakeClip(const std::string& path, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-f",        "lavfi", "-i", "testsrc2=size=64x32:rate=24",
                                     "-frames:v", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-c:v", "libx264rgb", "-qp", "0", path});
    Ffmpeg(args);
}

class Rotation : public SucceedingRuns, public testing::WithParamInterface<int> {};

// The frame the tool reads is ffmpeg's own turned frame, pixel for pixel,
// and the movie it writes is that shape with no turn of its own.
TEST_P(Rotation, IsReadAsPlayersShowItAndWrittenUpright) {
    MakeClip(dir / "upright.mp4");
    Ffmpeg({"-i", dir / "upright.mp4", "-c", "copy", "-metadata:s:v",
            Format("rotate={}", GetParam()), dir / "turned.mp4"});
    ASSERT_NE(Probe(dir / "turned.mp4", "stream_side_data=rotation").count("rotation"), 0u);
    Ffmpeg({"-i", dir / "turned.mp4", "-frames:v", "1", dir / "shown.png"});

    Tool({"sequence", "--layer", dir / "turned.mp4", "--completion", "0", "--out",
          dir / "read_%d.png"});
    const Picture shown = Read(dir / "shown.png"), read = Read(dir / "read_0.png");
    ASSERT_EQ(read.width, shown.width);
    ASSERT_EQ(read.height, shown.height);
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                ASSERT_EQ(read.At(x, y, channel), shown.At(x, y, channel))
                    << "pixel " << x << "," << y;
            }
        }
    }

    Tool({"sequence", "--layer", dir / "turned.mp4", "--completion", "20", "--out",
          dir / "out.mp4"});
    const auto out = Probe(dir / "out.mp4", "stream=width,height:stream_side_data=rotation");
    EXPECT_EQ(out.at("width"), std::to_string(shown.width));
    EXPECT_EQ(out.at("height"), std::to_string(shown.height));
    EXPECT_EQ(out.count("rotation"), 0u);
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, Rotation, testing::Values(90, 180, 270),
                         [](const auto& test) { return Format("Degrees_{}", test.param); });

struct AspectCase {
    const char* name;
    const char* out;
    std::vector<std::string> extra;  // of the tool
    const char* rotate;              // the clip's rotate tag, or ""
    const char* expected;            // the output's sample aspect ratio
};

class PixelAspect : public SucceedingRuns, public testing::WithParamInterface<AspectCase> {};

TEST_P(PixelAspect, IsKeptOnTheOutput) {
    const AspectCase& c = GetParam();
    MakeClip(dir / "wide.mp4", {"-vf", "setsar=2/1"});
    std::string layer = dir / "wide.mp4";
    if (*c.rotate != '\0') {
        layer = dir / "turned.mp4";
        Ffmpeg({"-i", dir / "wide.mp4", "-c", "copy", "-metadata:s:v",
                Format("rotate={}", c.rotate), layer});
    }
    std::vector<std::string> args = {"sequence", "--layer", layer,      "--completion",
                                     "30",       "--out",   dir / c.out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Tool(args);
    EXPECT_EQ(Probe(dir / c.out, "stream=sample_aspect_ratio").at("sample_aspect_ratio"),
              c.expected);
}

// Every container's default encoder; --pixel-aspect over the clip's; a
// quarter turn makes wide pixels tall.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PixelAspect,
    testing::Values(AspectCase{"Mp4", "out.mp4", {}, "", "2:1"},
                    AspectCase{"Mov", "out.mov", {}, "", "2:1"},
                    AspectCase{"Mkv", "out.mkv", {}, "", "2:1"},
                    AspectCase{"Webm", "out.webm", {}, "", "2:1"},
                    AspectCase{"Told_otherwise", "out.mp4", {"--pixel-aspect", "3/2"}, "", "3:2"},
                    AspectCase{"Turned", "out.mp4", {}, "90", "1:2"}),
    [](const auto& test) { return std::string(test.param.name); });

// The effect gets the clip's pixel aspect as the host would hand it: the
// blur and the soft band of a 2:1 clip are those of its frame with
// --pixel-aspect 2/1, not those of square pixels.
class ClipPixelAspect : public SucceedingRuns {};

TEST_F(ClipPixelAspect, ShapesTheBlur) {
    MakeClip(dir / "wide.mp4", {"-vf", "setsar=2/1"});
    Tool({"sequence", "--layer", dir / "wide.mp4", "--completion", "0", "--out",
          dir / "frame_%d.png"});
    const std::vector<std::string> wipe = {"--gradient", "radial", "--completion", "50",
                                           "--softness", "20",     "--blur",       "6"};
    auto render = [&](const std::string& layer, const std::string& out,
                      std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "--layer", layer, "--out", dir / out};
        args.insert(args.end(), wipe.begin(), wipe.end());
        args.insert(args.end(), extra.begin(), extra.end());
        Tool(args);
        return Read(dir / out).values;
    };
    const auto fromClip = render(dir / "wide.mp4", "clip.png", {});
    EXPECT_EQ(fromClip, render(dir / "frame_0.png", "told.png", {"--pixel-aspect", "2/1"}));
    EXPECT_NE(fromClip, render(dir / "frame_0.png", "square.png", {}));
}

}  // namespace
}  // namespace mvs::cli::test
