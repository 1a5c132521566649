// Reading files into straight R, G, B, A, writing them back atomically, and
// bringing pictures to the layer's size.

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <bit>

#include "cli/ImageFiles.h"
#include "cli/Pixels.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli {
namespace {

using test::TempDir;

// Writes one row of pixels with the channels and type given, alpha straight.
void WriteFile(const std::string& path, int width, int channels, OIIO::TypeDesc type,
               const std::vector<float>& values) {
    OIIO::ImageSpec header(width, 1, channels, type);
    header.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, header));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
    ASSERT_TRUE(out->close());
}

std::vector<float> Pixels(const OIIO::ImageBuf& rgba) {
    std::vector<float> values(static_cast<std::size_t>(rgba.spec().image_pixels()) * 4);
    rgba.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, values.data());
    return values;
}

struct LoadCase {
    const char* name;
    const char* file;
    int channels;
    OIIO::TypeDesc type;
    std::vector<float> stored;
    std::vector<float> rgba;  // one pixel
    OIIO::TypeDesc loadedType;
    bool deep;
};

const LoadCase kLoadCases[] = {
    {"Grey_fills_three_channels_and_alpha",
     "grey.png",
     1,
     OIIO::TypeDesc::UINT8,
     {0.2f},
     {51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 1.0f},
     OIIO::TypeDesc::UINT8,
     false},
    {"Grey_with_alpha",
     "greya.png",
     2,
     OIIO::TypeDesc::UINT16,
     {0.6f, 0.5f},
     {39321 / 65535.0f, 39321 / 65535.0f, 39321 / 65535.0f, 32768 / 65535.0f},
     OIIO::TypeDesc::UINT16,
     true},
    {"Rgb_gets_opaque_alpha",
     "rgb.tif",
     3,
     OIIO::TypeDesc::UINT8,
     {0.2f, 0.4f, 0.6f},
     {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f},
     OIIO::TypeDesc::UINT8,
     false},
    // Premultiplying would have halved the colours.
    {"Alpha_stays_straight",
     "rgba.png",
     4,
     OIIO::TypeDesc::UINT8,
     {0.8f, 0.4f, 0.2f, 0.5f},
     {204 / 255.0f, 102 / 255.0f, 51 / 255.0f, 128 / 255.0f},
     OIIO::TypeDesc::UINT8,
     false},
    {"Float_files_load_as_float",
     "float.exr",
     4,
     OIIO::TypeDesc::FLOAT,
     {1.5f, -0.25f, 0.5f, 1.0f},
     {1.5f, -0.25f, 0.5f, 1.0f},
     OIIO::TypeDesc::FLOAT,
     true},
};

class Loading : public testing::TestWithParam<LoadCase> {};

TEST_P(Loading, GivesStraightRgba) {
    const LoadCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / c.file, 1, c.channels, c.type, c.stored);
    const LoadedImage loaded = LoadImage(dir / c.file);
    EXPECT_EQ(loaded.rgba.spec().format, c.loadedType);
    EXPECT_EQ(loaded.deepFile, c.deep);
    EXPECT_EQ(loaded.rgba.spec().nchannels, 4);
    const std::vector<float> loadedPixels = Pixels(loaded.rgba);
    ASSERT_EQ(loadedPixels.size(), c.rgba.size());
    for (std::size_t i = 0; i < c.rgba.size(); ++i)
        EXPECT_NEAR(loadedPixels[i], c.rgba[i], 1e-6) << i;
    EXPECT_EQ(FileIsDeep(dir / c.file), c.deep);
}

INSTANTIATE_TEST_SUITE_P(Files, Loading, testing::ValuesIn(kLoadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Saving, WritesStraightAlphaAndLeavesOnlyTheFile) {
    TempDir dir;
    WriteFile(dir / "in.png", 2, 4, OIIO::TypeDesc::UINT16,
              {0.8f, 0.4f, 0.2f, 0.25f, 0.0f, 1.0f, 0.0f, 0.0f});
    const LoadedImage loaded = LoadImage(dir / "in.png");
    SaveImage(loaded.rgba, dir / "out.png", OIIO::TypeDesc::UINT16);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
    EXPECT_EQ(Pixels(LoadImage(dir / "out.png").rgba), Pixels(loaded.rgba));
}

TEST(Saving, RefusesBeforeWritingAnything) {
    TempDir dir;
    WriteFile(dir / "in.png", 1, 3, OIIO::TypeDesc::UINT8, {0.0f, 0.0f, 0.0f});
    const LoadedImage loaded = LoadImage(dir / "in.png");
    EXPECT_THROW(SaveImage(loaded.rgba, dir / "in.png/out.png", OIIO::TypeDesc::UINT8), Failure);
    EXPECT_THROW(SaveImage(loaded.rgba, dir / "out.nosuchformat", OIIO::TypeDesc::UINT8), Failure);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.png"});
}

// A 4×2 opaque picture brought to 4×4.
OIIO::ImageBuf FittedWide(FitMode mode) {
    OIIO::ImageBuf wide(OIIO::ImageSpec(4, 2, 4, OIIO::TypeDesc::FLOAT));
    const std::vector<float> white(32, 1.0f);
    wide.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, white.data());
    return Fitted(wide, 4, 4, mode);
}

float AlphaAt(const OIIO::ImageBuf& picture, int x, int y) {
    float pixel[4];
    picture.getpixel(x, y, pixel);
    return pixel[3];
}

TEST(Fitting, StretchFillsFitLetterboxesFillCovers) {
    for (FitMode mode : {FitMode::Stretch, FitMode::Fit, FitMode::Fill}) {
        const OIIO::ImageBuf fitted = FittedWide(mode);
        EXPECT_EQ(fitted.spec().width, 4);
        EXPECT_EQ(fitted.spec().height, 4);
        const float expectedEdge = mode == FitMode::Fit ? 0.0f : 1.0f;
        EXPECT_NEAR(AlphaAt(fitted, 1, 0), expectedEdge, 1e-4) << FitModeName(mode);
        EXPECT_NEAR(AlphaAt(fitted, 2, 3), expectedEdge, 1e-4) << FitModeName(mode);
        EXPECT_NEAR(AlphaAt(fitted, 1, 1), 1.0f, 1e-4) << FitModeName(mode);
    }
}

// The row compositing of the writer against the whole-picture one it
// replaces, bit for bit: both depths, every background type, alphas of 0,
// 1 and in between, float backgrounds outside 0..1.
struct OverCase {
    const char* name;
    bool deep;
    OIIO::TypeDesc background;
};

class RowCompositing : public testing::TestWithParam<OverCase> {};

TEST_P(RowCompositing, GivesTheSameBitsAsTheLibrarysOver) {
    const OverCase& c = GetParam();
    constexpr int kWidth = 61, kHeight = 37;
    std::uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::uint32_t max = c.deep ? 32768 : 255;
    hostsim::Image front(kWidth, kHeight, c.deep);
    OIIO::ImageBuf back(RgbaSpec(kWidth, kHeight, c.background));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            auto channel = [&](bool alpha) {
                const std::uint32_t r = next();
                // A third of the alphas at the ends, where the rules branch.
                if (alpha && r % 3 == 0) return (r / 3) % 2 == 0 ? 0u : max;
                return r % (max + 1);
            };
            const std::uint32_t a = channel(true), r = channel(false), g = channel(false),
                                b = channel(false);
            if (c.deep)
                front.At16(x, y) = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(r),
                                    static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)};
            else
                front.At8(x, y) = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                                   static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
            float pixel[4];
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t v = next();
                pixel[k] = k == 3 && v % 4 == 0 ? static_cast<float>((v / 4) % 2)
                                                : static_cast<float>(v % 100000) / 80000.0f - 0.1f;
                if (c.background != OIIO::TypeDesc::FLOAT)
                    pixel[k] = std::clamp(pixel[k], 0.0f, 1.0f);
            }
            back.setpixel(x, y, pixel);
        }
    }
    const OIIO::ImageBuf whole = Over(FromHost(front), back);
    std::vector<std::byte> backRow(std::size_t{kWidth} * 4 * c.background.size());
    std::vector<float> row(kWidth * 4);
    for (int y = 0; y < kHeight; ++y) {
        back.get_pixels(OIIO::ROI(0, kWidth, y, y + 1, 0, 1, 0, 4), c.background, backRow.data());
        OverRow(HostRow(front, y), c.deep, backRow.data(), c.background, kWidth, row.data());
        std::vector<float> expected(kWidth * 4);
        whole.get_pixels(OIIO::ROI(0, kWidth, y, y + 1, 0, 1, 0, 4), OIIO::TypeDesc::FLOAT,
                         expected.data());
        for (std::size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(row[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "row " << y << ", value " << i << ": " << row[i] << " against " << expected[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RowCompositing,
    testing::Values(OverCase{"Eight_over_8", false, OIIO::TypeDesc::UINT8},
                    OverCase{"Eight_over_16", false, OIIO::TypeDesc::UINT16},
                    OverCase{"Eight_over_float", false, OIIO::TypeDesc::FLOAT},
                    OverCase{"Sixteen_over_8", true, OIIO::TypeDesc::UINT8},
                    OverCase{"Sixteen_over_16", true, OIIO::TypeDesc::UINT16},
                    OverCase{"Sixteen_over_float", true, OIIO::TypeDesc::FLOAT}),
    [](const auto& test) { return std::string(test.param.name); });

// The writer's file against the whole-picture route's, for a format with
// alpha and one without.
TEST(RowCompositing, WritesTheSameFileValues) {
    TempDir dir;
    hostsim::Image front(67, 9, true);
    OIIO::ImageBuf back(RgbaSpec(67, 9, OIIO::TypeDesc::UINT8));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 67; ++x) {
            const auto v = static_cast<std::uint16_t>((x * 977 + y * 131) % 32769);
            front.At16(x, y) = {static_cast<std::uint16_t>((x * 4099) % 32769), v,
                                static_cast<std::uint16_t>(32768 - v), static_cast<std::uint16_t>(x * 400)};
            const float pixel[4] = {static_cast<float>(x) / 67.0f, static_cast<float>(y) / 9.0f, 0.5f,
                                    static_cast<float>(x % 3) / 2.0f};
            back.setpixel(x, y, pixel);
        }
    for (const char* extension : {".png", ".jpg", ".tif"}) {
        SaveImage(Over(FromHost(front), back), dir / (std::string("whole") + extension),
                  OIIO::TypeDesc::UINT16);
        SaveOver(front, back, dir / (std::string("rows") + extension));
        EXPECT_EQ(Pixels(LoadImage(dir / (std::string("rows") + extension)).rgba),
                  Pixels(LoadImage(dir / (std::string("whole") + extension)).rgba))
            << extension;
    }
}

}  // namespace
}  // namespace mvs::cli
