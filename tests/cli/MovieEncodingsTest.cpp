// How a movie output is stored, through the real binary and read by
// ffprobe: the pixel format and profile asked for or following from each
// other, a named codec the same as the container's, refusals that say
// what the encoder takes before anything is rendered, and --pad.

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Choices.h"
#include "cli/Text.h"
#include "tests/cli/Ffmpeg.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// DNxHR's smallest picture.
constexpr int kWidth = 256, kHeight = 120;

// Shading in every channel, at 8 or 16 bits.
Picture Shading(TypeDesc type, int width, int height) {
    // The first channel climbs from left to right, the second from top to bottom and the third
    // along the diagonal, while the fourth stays at full value. Neighbouring columns and rows
    // therefore mostly differ, so the padding test can tell a repeated edge from a blank one.
    return Drawn(type, width, height, [&](int x, int y, int top) {
        // As a double this keeps the divisions below from truncating before std::round sees them.
        // With a top of 255 and a width of 33, column 31 gives 239.55 and is stored as 240, where
        // integer division would give 239.
        const double max = top;
        return std::array<double, 4>{std::round(max * x / width), std::round(max * y / height),
                                     std::round(max * (x + y) / (width + height)), max};
    });
}

// Shared ground for the tests here: SetUp draws the input layers, Run puts one of them through the
// tool, and the test then looks at the run's result or probes the file. Googletest builds a new
// fixture object for each test, so outputs with the same name in different cases, such as o.mp4,
// do not meet.
class Encodings : public testing::Test {
protected:
    // Both layers have the same size and shading and differ only in bit depth, so a different
    // encoding chosen for deep.png follows from its depth. The width and height are even, which
    // 4:2:0 needs.
    void SetUp() override {
        Write(dir / "layer.png", Shading(TypeDesc::UINT8, kWidth, kHeight));
        Write(dir / "deep.png", Shading(TypeDesc::UINT16, kWidth, kHeight));
    }
    // Three frames of the layer (or `layer`) into out, with the options.
    ToolRun Run(const std::string& out, const std::vector<std::string>& options,
                const std::string& layer = "layer.png") {
        // Input and output names are both taken relative to the temporary directory, so callers
        // pass bare names or a subpath such as out/o.mp4.
        std::vector<std::string> args = {"sequence",     "--layer", dir / layer, "--frames", "3",
                                         "--completion", "40",      "--out",     dir / out};
        args.insert(args.end(), options.begin(), options.end());
        // The result is handed back unchecked, because the refusal tests expect a failing status.
        // A caller that goes on to probe the output has to assert on the status first.
        return RunTool(args);
    }
    TempDir dir;
};

// Encodings already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base and make the fixture ambiguous.
class NamedCodec : public Encodings, public testing::WithParamInterface<MovieContainer> {};

// --codec naming the container's own encoder changes nothing.
TEST_P(NamedCodec, IsTheContainersDefault) {
    const MovieContainer& container = GetParam();
    const std::string entries = "stream=codec_name,profile,pix_fmt";
    // Both depths are tried because the default can depend on the layer: MXF stores the 8-bit one
    // as DNXHR HQ in yuv422p and the 16-bit one as DNXHR HQX in yuv422p10le. Naming the codec must
    // not lose that choice.
    for (const char* layer : {"layer.png", "deep.png"}) {
        // The extension carries its own dot, so this makes names like default.mp4 and named.mp4.
        // Sharing the extension keeps the container the same, and --codec is the only difference
        // between the two runs.
        const std::string byDefault = Format("default{}", container.extension),
                          named = Format("named{}", container.extension);
        ASSERT_EQ(Run(byDefault, {}, layer).status, 0);
        ASSERT_EQ(Run(named, {"--codec", container.codec}, layer).status, 0);
        // The two files are compared with each other, not with fixed values, so this holds for
        // whatever defaults the table has. The Choices cases further down pin actual values.
        EXPECT_EQ(Probe(dir / named, entries), Probe(dir / byDefault, entries)) << layer;
    }
}

// One test is made per entry of the container table, so a new entry is covered without a change
// here. Adding 1 skips the extension's dot, which googletest does not allow in a test name; the
// extensions must differ, since test names must be unique.
INSTANTIATE_TEST_SUITE_P(Containers, NamedCodec, testing::ValuesIn(kMovieContainers),
                         [](const auto& test) { return std::string(test.param.extension + 1); });

// The cases below fill this by position, so the order of the fields matters. The options use the
// tool's names and the last three fields ffprobe's: libx265 goes in and hevc is expected back.
struct EncodingCase {
    const char* name;
    const char* out;
    std::vector<std::string> options;
    // A file that SetUp has written: layer.png for 8 bits or deep.png for 16.
    const char* layer;
    const char* codec;  // as ffprobe names them
    const char* profile;
    const char* pixelFormat;
};

class Encoding : public Encodings, public testing::WithParamInterface<EncodingCase> {};

TEST_P(Encoding, IsWhatWasAskedFor) {
    const EncodingCase& c = GetParam();
    const ToolRun run = Run(c.out, c.options, c.layer);
    ASSERT_EQ(run.status, 0) << run.err;
    // Codec, profile and pixel format are all checked even when a case asks for only one of them,
    // so --profile main10 must also yield yuv420p10le.
    const auto stream = Probe(dir / c.out, "stream=codec_name,profile,pix_fmt");
    EXPECT_EQ(stream.at("codec_name"), c.codec);
    EXPECT_EQ(stream.at("profile"), c.profile);
    EXPECT_EQ(stream.at("pix_fmt"), c.pixelFormat);
    // Encoders that talk by themselves (x265) are kept quiet.
    std::istringstream lines(run.err);
    // A run that prints nothing passes, as the loop then has no lines to check. A blank line
    // fails, since it lacks the prefix.
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test: 0 when the line begins with the tool's name, npos otherwise.
        EXPECT_EQ(line.rfind("morvenshutter: ", 0), 0u) << line;
    }
}

// A pixel format brings the profile that holds it and a profile its pixel
// format; 10 bits in H.264 and HEVC; DNxHR in MOV and MXF, by depth.
INSTANTIATE_TEST_SUITE_P(
    Choices, Encoding,
    testing::Values(
        EncodingCase{"H264_by_default", "o.mp4", {}, "layer.png", "h264", "High", "yuv420p"},
        EncodingCase{"H264_10_bit_by_pixel_format",
                     "o.mp4",
                     {"--pix-fmt", "yuv420p10le"},
                     "deep.png",
                     "h264",
                     "High 10",
                     "yuv420p10le"},
        EncodingCase{"H264_422_10_bit",
                     "o.mp4",
                     {"--pix-fmt", "yuv422p10le"},
                     "layer.png",
                     "h264",
                     "High 4:2:2",
                     "yuv422p10le"},
        EncodingCase{"H264_444",
                     "o.mp4",
                     {"--pix-fmt", "yuv444p"},
                     "layer.png",
                     "h264",
                     "High 4:4:4 Predictive",
                     "yuv444p"},
        EncodingCase{"H264_baseline",
                     "o.mp4",
                     {"--profile", "baseline"},
                     "layer.png",
                     "h264",
                     "Constrained Baseline",
                     "yuv420p"},
        EncodingCase{"Hevc_main10",
                     "o.mp4",
                     {"--codec", "libx265", "--profile", "main10"},
                     "deep.png",
                     "hevc",
                     "Main 10",
                     "yuv420p10le"},
        EncodingCase{"Hevc_by_default",
                     "o.mkv",
                     {"--codec", "libx265"},
                     "layer.png",
                     "hevc",
                     "Main",
                     "yuv420p"},
        EncodingCase{
            "ProRes_by_default", "o.mov", {}, "layer.png", "prores", "4444", "yuva444p12le"},
        EncodingCase{"ProRes_hq_by_pixel_format",
                     "o.mov",
                     {"--pix-fmt", "yuv422p10le"},
                     "layer.png",
                     "prores",
                     "HQ",
                     "yuv422p10le"},
        EncodingCase{"ProRes_proxy",
                     "o.mov",
                     {"--profile", "proxy"},
                     "layer.png",
                     "prores",
                     "Proxy",
                     "yuv422p10le"},
        EncodingCase{"ProRes_4444xq",
                     "o.mov",
                     {"--profile", "4444xq"},
                     "layer.png",
                     "prores",
                     "XQ",
                     "yuva444p12le"},
        EncodingCase{"Mxf_by_default", "o.mxf", {}, "layer.png", "dnxhd", "DNXHR HQ", "yuv422p"},
        EncodingCase{"Mxf_16_bit", "o.mxf", {}, "deep.png", "dnxhd", "DNXHR HQX", "yuv422p10le"},
        EncodingCase{"Mov_dnxhr_444_by_pixel_format",
                     "o.mov",
                     {"--codec", "dnxhd", "--pix-fmt", "yuv444p10le"},
                     "layer.png",
                     "dnxhd",
                     "DNXHR 444",
                     "yuv444p10le"},
        EncodingCase{"Mov_dnxhr_lb",
                     "o.mov",
                     {"--codec", "dnxhd", "--profile", "dnxhr_lb"},
                     "layer.png",
                     "dnxhd",
                     "DNXHR LB",
                     "yuv422p"}),
    [](const auto& test) { return std::string(test.param.name); });

struct RefusalCase {
    const char* name;
    const char* out;
    std::vector<std::string> options;
    const char* layer;
    // In the cases below, 2 goes with an option turned down for its value or its encoder, and 1
    // with a picture size the encoder refuses.
    int status;
    // Matched as a substring of the error output, so it may stop mid-sentence, as the libx264 case
    // does after the first pixel format of the list.
    const char* message;
};

class Refusal : public Encodings, public testing::WithParamInterface<RefusalCase> {};

// One line saying what the encoder takes, and nothing left behind.
TEST_P(Refusal, SaysWhatTheEncoderTakes) {
    const RefusalCase& c = GetParam();
    // Odd in both directions, so it breaks 4:2:0 by width and height and 4:2:2 by width alone.
    Write(dir / "odd.png", Shading(TypeDesc::UINT8, 33, 17));
    // The output gets a directory of its own because the layers lie in the parent. Anything found
    // in it afterwards, a temporary file included, was left by the run.
    std::filesystem::create_directory(dir / "out");
    const ToolRun run = Run(std::string("out/") + c.out, c.options, c.layer);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

// The quality cases with a range sit one past its upper end, such as 52 for 0 to 51, so a bound
// that is off by one shows up. The 4:2:2 case suggests 34x17, not 34x18, because that format
// halves only the chroma's width and an odd height can stay.
INSTANTIATE_TEST_SUITE_P(
    Options, Refusal,
    testing::Values(
        RefusalCase{"Unknown_pixel_format",
                    "o.mp4",
                    {"--pix-fmt", "yuv421p"},
                    "layer.png",
                    2,
                    "--pix-fmt yuv421p is not a pixel format of this FFmpeg"},
        RefusalCase{"Pixel_format_the_encoder_lacks",
                    "o.mp4",
                    {"--pix-fmt", "rgb24"},
                    "layer.png",
                    2,
                    "--pix-fmt rgb24 is not one libx264 takes; it takes yuv420p, "},
        RefusalCase{"Profile_of_another_encoder",
                    "o.mov",
                    {"--profile", "high"},
                    "layer.png",
                    2,
                    "--profile high is not one of prores_ks's: proxy, lt, standard, hq, 4444, "
                    "4444xq"},
        RefusalCase{"Profile_for_an_encoder_without",
                    "o.webm",
                    {"--profile", "main"},
                    "layer.png",
                    2,
                    "--profile is not offered for libvpx-vp9; it is for "},
        RefusalCase{"Quality_beyond_HEVC",
                    "o.mp4",
                    {"--codec", "libx265", "--quality", "52"},
                    "layer.png",
                    2,
                    "--quality 52 is outside libx265's CRF range of 0 to 51"},
        RefusalCase{"Quality_beyond_VP9",
                    "o.webm",
                    {"--quality", "64"},
                    "layer.png",
                    2,
                    "--quality 64 is outside libvpx-vp9's CRF range of 0 to 63"},
        RefusalCase{"Quality_beyond_ProRes",
                    "o.mov",
                    {"--quality", "65"},
                    "layer.png",
                    2,
                    "--quality 65 is outside prores_ks's quantiser range of 1 to 64"},
        RefusalCase{"Quality_beyond_MPEG_4",
                    "o.avi",
                    {"--codec", "mpeg4", "--quality", "32"},
                    "layer.png",
                    2,
                    "--quality 32 is outside mpeg4's quantiser range of 1 to 31"},
        RefusalCase{"Quality_of_DNxHR",
                    "o.mxf",
                    {"--quality", "5"},
                    "layer.png",
                    2,
                    "dnxhd takes no --quality: its rate is the --profile's"},
        RefusalCase{"Odd_size_in_420",
                    "o.mp4",
                    {},
                    "odd.png",
                    1,
                    "refused 33x17 yuv420p (it needs a width and height divisible by 2): "},
        RefusalCase{"Odd_width_in_422",
                    "o.mp4",
                    {"--pix-fmt", "yuv422p"},
                    "odd.png",
                    1,
                    "use an even size, or --pad to repeat the last column and row out to 34x17"}),
    [](const auto& test) { return std::string(test.param.name); });

// --pad makes up an odd size with the last column and row: losslessly
// stored, the added ones are the edge's own values.
TEST_F(Encodings, PadRepeatsTheEdge) {
    Write(dir / "odd.png", Shading(TypeDesc::UINT8, 33, 17));
    // With 4:2:0 the padding has to add both a column and a row, which takes 33x17 to 34x18.
    const ToolRun run =
        Run("padded.mkv", {"--codec", "ffv1", "--pix-fmt", "yuv420p", "--pad"}, "odd.png");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto size = Probe(dir / "padded.mkv", "stream=width,height");
    // These are assertions that stop the test, because the index arithmetic below takes a row to
    // be 34 bytes long.
    ASSERT_EQ(size.at("width"), "34");
    ASSERT_EQ(size.at("height"), "18");
    const std::string luma = RawFrame(dir / "padded.mkv", "gray", dir / "padded.y");
    // One byte per pixel for a single frame, 612 in all, although the movie has three frames. This
    // also keeps the loops in bounds: their highest index is 17 * 34 + 33 = 611.
    ASSERT_EQ(luma.size(), 34u * 18u);
    // Column 33 is the added one and column 32 the picture's last. The added row is included, so
    // its two rightmost pixels must agree as well.
    for (int y = 0; y < 18; ++y) {
        EXPECT_EQ(luma[static_cast<std::size_t>(y * 34 + 33)],
                  luma[static_cast<std::size_t>(y * 34 + 32)])
            << "row " << y;
    }
    // Row 17 is the added one and row 16 the picture's last. At x = 33 this compares the new
    // corner with the added column, which the loop above has tied to the picture's own last pixel.
    for (int x = 0; x < 34; ++x) {
        EXPECT_EQ(luma[static_cast<std::size_t>(17 * 34 + x)],
                  luma[static_cast<std::size_t>(16 * 34 + x)])
            << "column " << x;
    }
}

}  // namespace
}  // namespace mvs::cli::test
