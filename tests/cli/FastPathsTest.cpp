// The row-by-row conversions that movie frames take are the plain ones,
// value for value, in every pairing of file type and render depth; the
// integer over is straight-alpha over rounded once.

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "cli/Compositing.h"
#include "cli/HostImages.h"
#include "cli/Pixels.h"
#include "tests/cli/OiioPictures.h"

namespace mvs::cli {
namespace {

// Every channel value of the type at least once, the rest seeded, with
// the extremes of alpha in plenty.
Picture Sample(OIIO::TypeDesc type, int width, int height, std::uint32_t seed) {
    const std::uint32_t max = type == OIIO::TypeDesc::UINT8 ? 255u : 65535u;
    std::mt19937 random(seed);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The first channel counts up with the pixel number, so pixel 200 holds 200, until max is
        // passed. The type's whole range is covered there only if the picture has at least max + 1
        // pixels.
        std::uint32_t v = i / 4 <= max && i % 4 == 0
                              ? static_cast<std::uint32_t>(i / 4)
                              : static_cast<std::uint32_t>(random() % (max + 1));
        // This picks i = 3, 15, 27 and so on, the alpha of pixels 0, 3, 6, which then alternate
        // between 0 and max.
        if (i % 4 == 3 && i % 3 == 0) {
            v = (i / 4) % 2 == 0 ? 0 : max;
        }
        values[i] = static_cast<std::uint16_t>(v);
    }
    OIIO::ImageBuf image(OIIO::ImageSpec(width, height, 4, type));
    if (type == OIIO::TypeDesc::UINT8) {
        // The values are at most 255 here, so narrowing loses nothing; set_pixels needs a buffer
        // laid out in the type it is told.
        const std::vector<std::uint8_t> narrow(values.begin(), values.end());
        image.set_pixels(OIIO::ROI::All(), type, narrow.data());
    } else {
        image.set_pixels(OIIO::ROI::All(), type, values.data());
    }
    return PictureOf(image);
}

// Channel values in the image's own range (an 8-bit one read as UINT16 is
// scaled by 257, exactly).
std::vector<std::uint16_t> Values(const Picture& picture) {
    const OIIO::ImageBuf image = test::ImageOf(picture);
    std::vector<std::uint16_t> values(image.spec().image_pixels() * 4);
    image.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT16, values.data());
    if (image.spec().format == OIIO::TypeDesc::UINT8) {
        for (std::uint16_t& v : values) {
            // An 8-bit 200 arrives as 51400, and 51400 / 257 gives 200 again.
            v = static_cast<std::uint16_t>(v / 257);
        }
    }
    return values;
}

struct Pairing {
    const char* name;
    OIIO::TypeDesc file;
    bool deep;
};

// The parameterised tests register as Pairings/ByRows, so the plain TEST(ByRows, ...) cases below
// can share the name without a clash.
class ByRows : public testing::TestWithParam<Pairing> {};

TEST_P(ByRows, MatchThePlainConversionsValueForValue) {
    // 65536 values of a 16-bit channel need 256 x 256 pixels.
    const Picture rgba = Sample(GetParam().file, 256, 257, 11);
    const std::optional<hostsim::Image> fast = ToHostByRows(rgba, GetParam().deep);
    ASSERT_TRUE(fast);
    const hostsim::Image plain = ToHost(rgba, GetParam().deep);
    ASSERT_EQ(fast->Channels(), plain.Channels());

    // Both ways back start from the plain image, so a wrong forward conversion cannot cancel out a
    // wrong backward one.
    const Picture back = FromHostByRows(plain);
    EXPECT_EQ(back.Type(), FromHost(plain).Type());
    EXPECT_EQ(Values(back), Values(FromHost(plain)));
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, ByRows,
    testing::Values(Pairing{"Eight_bit_file_8_bit_render", OIIO::TypeDesc::UINT8, false},
                    Pairing{"Eight_bit_file_16_bit_render", OIIO::TypeDesc::UINT8, true},
                    Pairing{"Sixteen_bit_file_8_bit_render", OIIO::TypeDesc::UINT16, false},
                    Pairing{"Sixteen_bit_file_16_bit_render", OIIO::TypeDesc::UINT16, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Host images may pad their rows and run bottom-up: rows are found by the
// world's stride, not assumed.
TEST(ByRows, ReadPaddedAndBottomUpHostImages) {
    for (const bool deep : {false, true}) {
        hostsim::Image image(5, 3, deep, 12, true);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < 5; ++x) {
                // At most 4 * 50 + 2 * 7 = 214, so v + 1 and 255 - v fit in 8 bits. No two pixels
                // share a v, so a misplaced row or column shows.
                const auto v = static_cast<std::uint16_t>(x * 50 + y * 7);
                if (deep) {
                    image.At16(x, y) = Pixel16{static_cast<std::uint16_t>(32768 - v), v,
                                               static_cast<std::uint16_t>(v + 1), 3};
                } else {
                    image.At8(x, y) =
                        Pixel8{static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v),
                               static_cast<std::uint8_t>(v + 1), 3};
                }
            }
        }
        EXPECT_EQ(Values(FromHostByRows(image)), Values(FromHost(image))) << deep;
    }
}

TEST(ByRows, LeaveOtherTypesToThePlainConversion) {
    // An empty optional is the expected answer for a float picture, even with the deep render
    // asked for.
    const Picture floats(RgbaSpec(2, 2, ChannelType::Float));
    EXPECT_FALSE(ToHostByRows(floats, true));
}

class IntegerOver : public testing::TestWithParam<OIIO::TypeDesc> {};

TEST_P(IntegerOver, IsStraightAlphaOverRoundedOnce) {
    const OIIO::TypeDesc type = GetParam();
    const double max = type == OIIO::TypeDesc::UINT8 ? 255.0 : 65535.0;
    // The forced alphas fall on the same pixels in both pictures: both are 0 at pixels 0, 6, 12,
    // which reaches the alpha == 0 case, and both are max at 3, 9, 15.
    const Picture fg = Sample(type, 64, 32, 1), bg = Sample(type, 64, 32, 2);
    const std::optional<Picture> over = OverInIntegers(fg, bg);
    ASSERT_TRUE(over);
    const std::vector<std::uint16_t> f = Values(fg), b = Values(bg), o = Values(*over);
    const std::vector<std::uint16_t> viaFloats = Values([&] {
        OIIO::ImageBuf converted;
        converted.copy(test::ImageOf(Over(fg, bg)), type);
        return PictureOf(converted);
    }());
    for (std::size_t i = 0; i < o.size(); i += 4) {
        const double af = f[i + 3] / max, ab = b[i + 3] / max;
        const double alpha = af + ab * (1 - af);
        // With both alphas 128 of 255, alpha * max is 128 + 128 * 127 / 255 = 191.75, so 192 is
        // stored.
        ASSERT_EQ(o[i + 3], std::floor(alpha * max + 0.5)) << i;
        for (std::size_t c = 0; c < 3; ++c) {
            // Colours are not premultiplied, so the weighted sum is divided by the unrounded
            // alpha. With those alphas, 200 over 100 gives 166.75.
            const double colour =
                alpha == 0 ? 0 : (f[i + c] * af + b[i + c] * ab * (1 - af)) / alpha;
            // Half a step is the most that a single rounding can be off, so 167 passes for 166.75
            // and 166 does not. The 1e-9 allows for error in the doubles on exact ties.
            ASSERT_NEAR(o[i + c], colour, 0.5 + 1e-9) << i << " channel " << c;
            // The float composite agrees to the last step where alpha is not tiny.
            if (alpha * max >= 1) {
                // Two roundings, or float precision, may move the other result by one step. Where
                // both alphas are zero there is no colour to compare, and the guard skips the
                // pixel.
                ASSERT_NEAR(o[i + c], viaFloats[i + c], 1.0) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, IntegerOver,
                         testing::Values(OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16),
                         [](const auto& test) {
                             return std::string(test.param == OIIO::TypeDesc::UINT8 ? "Eight"
                                                                                    : "Sixteen");
                         });

}  // namespace
}  // namespace mvs::cli
