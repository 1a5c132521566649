// Reading files into straight R, G, B, A, writing them back atomically, and
// bringing pictures to the layer's size.

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <bit>

#include "cli/Fitting.h"
#include "cli/ImageReading.h"
#include "cli/ImageWriting.h"
#include "cli/Pixels.h"
#include "tests/cli/OiioPictures.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli {
namespace {

using test::TempDir;

// Writes one row of pixels with the channels and type given, alpha straight.
void WriteFile(const std::string& path, int width, int channels, OIIO::TypeDesc type,
               const std::vector<float>& values) {
    OIIO::ImageSpec header(width, 1, channels, type);
    // Tells the library that the colours are not multiplied by alpha, so it does not divide them
    // by alpha for formats that store it straight.
    header.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, header));
    // The library converts the floats to the file's type. A failed ASSERT returns from this helper
    // only, and the calling test goes on.
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
    // Closed by hand because a format may finish its file only here, and the destructor could not
    // report a failure.
    ASSERT_TRUE(out->close());
}

// The values row by row, four to a pixel, with integer types scaled to 0 to 1. The buffer is sized
// for exactly four channels, so the picture must have that many.
std::vector<float> Pixels(const Picture& picture) {
    const OIIO::ImageBuf rgba = test::ImageOf(picture);
    std::vector<float> values(static_cast<std::size_t>(rgba.spec().image_pixels()) * 4);
    rgba.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, values.data());
    return values;
}

// One pixel as it is stored and as it must load. The stored list has one value for each channel of
// the file, while rgba has four whatever the file holds.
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

// Expected values are the stored ones rounded to the file's steps: 0.2 in 8 bits is 51/255, and
// 0.5 is 127.5, rounded up to 128/255. In 16 bits 0.5 is 32767.5, which becomes 32768/65535.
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
    EXPECT_EQ(TypeDescOf(loaded.rgba.Type()), c.loadedType);
    EXPECT_EQ(loaded.deepFile, c.deep);
    EXPECT_EQ(loaded.rgba.Channels(), 4);
    const std::vector<float> loadedPixels = Pixels(loaded.rgba);
    ASSERT_EQ(loadedPixels.size(), c.rgba.size());
    for (std::size_t i = 0; i < c.rgba.size(); ++i) {
        // The tolerance is far below one 16-bit step, about 0.000015, so a value that is off by a
        // single step fails.
        EXPECT_NEAR(loadedPixels[i], c.rgba[i], 1e-6) << i;
    }
    // The depth asked of the path alone must agree with the one found by loading.
    EXPECT_EQ(FileIsDeep(dir / c.file), c.deep);
}

// Read straight into the host's form, and strip by strip, a file gives what
// loading it whole and converting gives, over rows long enough for the
// conversions' unrolled loops.
TEST_P(Loading, IsTheSameIntoHostImagesAndByStrips) {
    const LoadCase& c = GetParam();
    // 37 is no multiple of 4, 8 or 16, so a loop unrolled by any of these also has a remainder to
    // handle.
    constexpr int kWidth = 37;
    TempDir dir;
    std::vector<float> stored;
    for (int x = 0; x < kWidth; ++x) {
        for (const float v : c.stored) {
            // Pixel x holds (x + 1)/37 of the case's values, so neighbours differ and a shifted or
            // repeated pixel shows. The last pixel has the full values.
            stored.push_back(v * static_cast<float>(x + 1) / kWidth);
        }
    }
    WriteFile(dir / c.file, kWidth, c.channels, c.type, stored);
    const LoadedImage loaded = LoadImage(dir / c.file);
    // Both depths are asked of every file, so 8-bit files are also widened and deeper ones
    // narrowed.
    for (const bool deep : {false, true}) {
        EXPECT_EQ(ReadHostImage(dir / c.file, deep).Channels(),
                  ToHost(loaded.rgba, deep).Channels())
            << (deep ? "16-bit" : "8-bit");
    }
    // The file is one row high, so this strip is the whole picture. The comparison is exact.
    EXPECT_EQ(Pixels(OpenImageRows(dir / c.file)(0, 1)), Pixels(loaded.rgba));
}

INSTANTIATE_TEST_SUITE_P(Files, Loading, testing::ValuesIn(kLoadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Saving, WritesStraightAlphaAndLeavesOnlyTheFile) {
    TempDir dir;
    // The second pixel is fully transparent but green. Premultiplying anywhere on the way would
    // turn it black for good.
    WriteFile(dir / "in.png", 2, 4, OIIO::TypeDesc::UINT16,
              {0.8f, 0.4f, 0.2f, 0.25f, 0.0f, 1.0f, 0.0f, 0.0f});
    const LoadedImage loaded = LoadImage(dir / "in.png");
    SaveImage(loaded.rgba, dir / "out.png", ChannelType::UInt16);
    // The exact list of entries also catches a temporary left beside the output.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
    EXPECT_EQ(Pixels(LoadImage(dir / "out.png").rgba), Pixels(loaded.rgba));
}

TEST(Saving, RefusesBeforeWritingAnything) {
    TempDir dir;
    WriteFile(dir / "in.png", 1, 3, OIIO::TypeDesc::UINT8, {0.0f, 0.0f, 0.0f});
    const LoadedImage loaded = LoadImage(dir / "in.png");
    // in.png is a file, so nothing can be created beneath it. The next call fails by its extension
    // instead.
    EXPECT_THROW(SaveImage(loaded.rgba, dir / "in.png/out.png", ChannelType::UInt8), Failure);
    EXPECT_THROW(SaveImage(loaded.rgba, dir / "out.nosuchformat", ChannelType::UInt8), Failure);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.png"});
}

// A 4×2 opaque picture brought to 4×4.
OIIO::ImageBuf FittedWide(FitMode mode) {
    // 4 by 2 pixels of 4 channels make the 32 values below, all 1, so any alpha under 1 in the
    // result comes from the fitting.
    OIIO::ImageBuf wide(OIIO::ImageSpec(4, 2, 4, OIIO::TypeDesc::FLOAT));
    const std::vector<float> white(32, 1.0f);
    wide.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, white.data());
    return test::ImageOf(Fitted(PictureOf(wide), 4, 4, mode));
}

// The array has room for four channels, and getpixel fills as many as the picture has, so the
// picture must not have more.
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
        // Fit keeps the 4x2 picture at its size, on rows 1 and 2 of 4, which leaves rows 0 and 3
        // transparent. Stretch doubles the height, and Fill doubles both sides and crops the
        // width, so both cover the edge rows.
        const float expectedEdge = mode == FitMode::Fit ? 0.0f : 1.0f;
        EXPECT_NEAR(AlphaAt(fitted, 1, 0), expectedEdge, 1e-4) << FitModeName(mode);
        EXPECT_NEAR(AlphaAt(fitted, 2, 3), expectedEdge, 1e-4) << FitModeName(mode);
        EXPECT_NEAR(AlphaAt(fitted, 1, 1), 1.0f, 1e-4) << FitModeName(mode);
    }
}

}  // namespace
}  // namespace mvs::cli
