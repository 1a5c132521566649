// A movie's colours through the real binary: 8-bit Y, Cb, Cr decode to
// the R, G, B they stand for and encode back to themselves, and the
// input's colour tags are the ones converted with and written out. The
// clips are made by the ffmpeg program, byte for byte where it matters,
// and the outputs read by ffmpeg and ffprobe.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "cli/Text.h"
#include "tests/cli/Ffmpeg.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

constexpr int kWidth = 64, kHeight = 32;

struct FlatCase {
    const char* name;
    const char* pixelFormat;        // 4:2:0 or 4:2:2, 8 bits
    std::vector<std::string> tags;  // ffmpeg's options
    int y, cb, cr;
    int r, g, b;  // what the colour stands for, rounded to nearest
};

class FlatColour : public SucceedingRuns, public testing::WithParamInterface<FlatCase> {};

// Completion 0 leaves the layer's pixels: the R, G, B they stand for, and
// in a lossless movie of the same pixel format the very bytes it came in.
TEST_P(FlatColour, DecodesToItsRgbAndEncodesBackExactly) {
    const FlatCase& c = GetParam();
    // Both colour planes are half as wide; 4:2:0's are half as high too.
    const std::size_t luma = kWidth * kHeight;
    const std::size_t chroma = luma / (c.pixelFormat == std::string("yuv420p") ? 4 : 2);
    const std::string planes = std::string(luma, static_cast<char>(c.y)) +
                               std::string(chroma, static_cast<char>(c.cb)) +
                               std::string(chroma, static_cast<char>(c.cr));
    std::ofstream(dir / "flat.yuv", std::ios::binary) << planes;
    std::vector<std::string> make = {
        "-f", "rawvideo",       "-pix_fmt", c.pixelFormat, "-s", Format("{}x{}", kWidth, kHeight),
        "-i", dir / "flat.yuv", "-c:v",     "ffv1"};
    make.insert(make.end(), c.tags.begin(), c.tags.end());
    make.push_back(dir / "flat.mkv");
    Ffmpeg(make);

    Tool({"sequence", "--layer", dir / "flat.mkv", "--completion", "0", "--out",
          dir / "rgb_%d.png"});
    const Picture rgb = Read(dir / "rgb_0.png");
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(rgb.At(x, y, 0), c.r) << x << "," << y;
            ASSERT_EQ(rgb.At(x, y, 1), c.g) << x << "," << y;
            ASSERT_EQ(rgb.At(x, y, 2), c.b) << x << "," << y;
        }
    }

    Tool({"sequence", "--layer", dir / "flat.mkv", "--completion", "0", "--codec", "ffv1",
          "--pix-fmt", c.pixelFormat, "--out", dir / "back.mkv"});
    EXPECT_TRUE(RawFrame(dir / "back.mkv", c.pixelFormat, dir / "back.yuv") == planes)
        << "Y, Cb, Cr shifted on the way through";
}

const std::vector<std::string> kBt709 = {"-colorspace", "bt709",      "-color_primaries",
                                         "bt709",       "-color_trc", "bt709"};

INSTANTIATE_TEST_SUITE_P(
    Colours, FlatColour,
    testing::Values(
        FlatCase{"Bt709_420", "yuv420p", kBt709, 124, 162, 90, 58, 139, 198},
        FlatCase{"Bt709_422", "yuv422p", kBt709, 124, 162, 90, 58, 139, 198},
        FlatCase{"Bt709_black", "yuv420p", kBt709, 16, 128, 128, 0, 0, 0},
        FlatCase{"Bt709_white", "yuv422p", kBt709, 235, 128, 128, 255, 255, 255},
        FlatCase{"Bt601_420", "yuv420p", {"-colorspace", "smpte170m"}, 124, 162, 90, 65, 143, 194},
        FlatCase{"Bt709_full_range_422",
                 "yuv422p",
                 {"-colorspace", "bt709", "-color_range", "pc"},
                 124,
                 162,
                 90,
                 64,
                 135,
                 187}),
    [](const auto& test) { return std::string(test.param.name); });

// Luma's PSNR against the source in dB, and its mean shift in code values.
std::pair<double, double> LumaError(const std::string& a, const std::string& b, std::size_t size) {
    double squares = 0, sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(static_cast<unsigned char>(a[i])) -
                         static_cast<double>(static_cast<unsigned char>(b[i]));
        squares += d * d;
        sum += d;
    }
    const double mse = squares / static_cast<double>(size);
    return {
        mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse),
        sum / static_cast<double>(size)};
}

class NaturalClip : public SucceedingRuns, public testing::WithParamInterface<const char*> {};

// A clip of smooth shading and grain, as a camera's: round the tool and
// back, its luma keeps within a rounding of itself on average and nearly
// everywhere (the rounding down of the libraries' fast paths shifts it by
// more than a code value and costs it below 47 dB).
TEST_P(NaturalClip, KeepsItsLuma) {
    constexpr int width = 320, height = 240;
    Picture shading = Row(3, TypeDesc::UINT8, {});
    shading.width = width;
    shading.height = height;
    std::uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (const double phase : {0.0, 2.1, 4.2}) {
                grain = grain * 1664525u + 1013904223u;
                shading.values.push_back(std::round(120 +
                                                    90 * std::sin(x * 0.021 + y * 0.017 + phase) +
                                                    static_cast<double>(grain >> 28)));
            }
        }
    }
    Write(dir / "shading.png", shading);
    Ffmpeg({"-i", dir / "shading.png", "-vf", "scale=out_color_matrix=bt709", "-pix_fmt",
            GetParam(), "-c:v", "ffv1", "-colorspace", "bt709", dir / "natural.mkv"});
    Tool({"sequence", "--layer", dir / "natural.mkv", "--completion", "0", "--codec", "ffv1",
          "--pix-fmt", GetParam(), "--out", dir / "back.mkv"});
    const std::string source = RawFrame(dir / "natural.mkv", "gray", dir / "source.y");
    const std::string back = RawFrame(dir / "back.mkv", "gray", dir / "back.y");
    ASSERT_EQ(source.size(), static_cast<std::size_t>(width * height));
    ASSERT_EQ(back.size(), source.size());
    const auto [psnr, shift] = LumaError(back, source, source.size());
    EXPECT_GE(psnr, 54.0);
    EXPECT_LE(std::abs(shift), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Subsamplings, NaturalClip, testing::Values("yuv420p", "yuv422p"),
                         [](const auto& test) { return std::string(test.param); });

struct TagCase {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's options for the input; empty: a PNG layer
    const char* out;
    std::vector<std::string> encode;
    const char* matrix;
    const char* range;
    const char* primaries;
    const char* transfer;
};

class ColourTags : public SucceedingRuns, public testing::WithParamInterface<TagCase> {};

TEST_P(ColourTags, AreTheInputsOnTheOutputsStream) {
    const TagCase& c = GetParam();
    std::string layer = dir / "in.png";
    if (c.make.empty()) {
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x32", "-frames:v", "1", layer});
    } else {
        layer = dir / "in.mkv";
        std::vector<std::string> make = {"-f",        "lavfi", "-i",   "testsrc2=rate=24",
                                         "-frames:v", "2",     "-c:v", "ffv1"};
        make.insert(make.end(), c.make.begin(), c.make.end());
        make.push_back(layer);
        Ffmpeg(make);
    }
    const std::string out = dir / c.out;
    std::vector<std::string> args = {"sequence",     "--layer", layer,   "--frames", "2",
                                     "--completion", "20",      "--out", out};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    Tool(args);
    const auto tags = Probe(out, "stream=color_space,color_range,color_primaries,color_transfer");
    EXPECT_EQ(tags.at("color_space"), c.matrix);
    EXPECT_EQ(tags.at("color_range"), c.range);
    EXPECT_EQ(tags.at("color_primaries"), c.primaries);
    EXPECT_EQ(tags.at("color_transfer"), c.transfer);
}

// Untagged pictures keep the tool's guess: the usual matrix for their
// height, BT.709 primaries and transfer, limited range.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ColourTags,
    testing::Values(TagCase{"Bt601_into_H264",
                            {"-s", "64x32", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m",
                             "-color_primaries", "smpte170m", "-color_trc", "smpte170m"},
                            "out.mp4",
                            {},
                            "smpte170m",
                            "tv",
                            "smpte170m",
                            "smpte170m"},
                    TagCase{"Bt709_into_ProRes",
                            {"-s", "64x32", "-pix_fmt", "yuv422p", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709"},
                            "out.mov",
                            {},
                            "bt709",
                            "tv",
                            "bt709",
                            "bt709"},
                    TagCase{"Bt2020_pq_into_10_bit_HEVC",
                            {"-s", "64x32", "-pix_fmt", "yuv420p10le", "-colorspace", "bt2020nc",
                             "-color_primaries", "bt2020", "-color_trc", "smpte2084"},
                            "out.mkv",
                            {"--codec", "libx265", "--profile", "main10"},
                            "bt2020nc",
                            "tv",
                            "bt2020",
                            "smpte2084"},
                    TagCase{"Bt709_full_range_into_H264",
                            {"-s", "64x32", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                             "-color_range", "pc"},
                            "out.mp4",
                            {},
                            "bt709",
                            "pc",
                            "bt709",
                            "bt709"},
                    TagCase{"Untagged_small",
                            {"-s", "64x32", "-pix_fmt", "yuv420p"},
                            "out.mp4",
                            {},
                            "smpte170m",
                            "tv",
                            "bt709",
                            "bt709"},
                    TagCase{"Untagged_720p",
                            {"-s", "1280x720", "-pix_fmt", "yuv420p"},
                            "out.mp4",
                            {},
                            "bt709",
                            "tv",
                            "bt709",
                            "bt709"},
                    TagCase{"Image_layer", {}, "out.mp4", {}, "bt709", "tv", "bt709", "bt709"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
