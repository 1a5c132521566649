// Channel values between files and the host's worlds, and the option values
// in 16.16: the exact rules other tools compare our pixels against.

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cli/Pixels.h"
#include "cli/Syntax.h"
#include "effect/Fixed.h"
#include "tests/cli/OiioPictures.h"

namespace mvs::cli {
namespace {

// Pins down the arithmetic between file channels (8 bits, 16 bits or float) and host channels,
// which run to 255 or, when deep, to 32768, and then that of 16.16 option values. A table drives
// the integer rules, and a plain double-precision reference checks the float rule over a dense
// sweep. The last test sends a whole picture to the host and back, which adds the change of
// channel order to the conversions tested singly before it.
struct ChannelCase {
    const char* name;
    std::uint16_t (*convert)(std::uint32_t, bool);
    std::uint32_t file;
    bool deep;
    std::uint16_t host;
};

// The rule scales by the ratio of the two maxima and rounds to nearest. Deep, 8-bit 1 gives 32768
// / 255 = 128.502, so 129, while 128 gives 16448.25, so 16448. From 16 bits to 8 the divisor is
// 257: 128 falls just under a half and becomes 0, 129 just over and becomes 1.
const ChannelCase kChannelCases[] = {
    {"Eight_into_8_as_is", HostFrom8, 137, false, 137},
    {"Eight_max_into_16", HostFrom8, 255, true, 32768},
    {"Eight_1_into_16", HostFrom8, 1, true, 129},
    {"Eight_128_into_16_rounds_down", HostFrom8, 128, true, 16448},
    {"Sixteen_max_into_16", HostFrom16, 65535, true, 32768},
    {"Sixteen_1_into_16_rounds_up", HostFrom16, 1, true, 1},
    {"Sixteen_half_into_16", HostFrom16, 32768, true, 16384},
    {"Sixteen_max_into_8", HostFrom16, 65535, false, 255},
    {"Sixteen_128_into_8_is_0", HostFrom16, 128, false, 0},
    {"Sixteen_129_into_8_is_1", HostFrom16, 129, false, 1},
    {"Zero_stays_zero", HostFrom16, 0, true, 0},
};

class ChannelConversion : public testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelConversion, FollowsTheIntegerRule) {
    const ChannelCase& c = GetParam();
    EXPECT_EQ(c.convert(c.file, c.deep), c.host);
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelConversion, testing::ValuesIn(kChannelCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FloatConversion, ClampsThenRoundsToTheRenderRange) {
    EXPECT_EQ(HostFromFloat(-0.5f, true), 0);
    EXPECT_EQ(HostFromFloat(1.5f, true), 32768);
    EXPECT_EQ(HostFromFloat(1.5f, false), 255);
    EXPECT_EQ(HostFromFloat(0.5f, true), 16384);
    EXPECT_EQ(HostFromFloat(0.5f, false), 128);  // 127.5: half away from zero
    // Not a number has no place in the range and counts as 0.
    EXPECT_EQ(HostFromFloat(std::numeric_limits<float>::quiet_NaN(), false), 0);
}

// The conversion adds a half and truncates; the rule it must keep is
// lround (half away from zero) of the clamped value times the range. Every
// 61st float in 0..1, every exact half-way value of both ranges and its two
// neighbours.
TEST(FloatConversion, TruncatingAfterAddingAHalfIsRoundingHalfAwayFromZero) {
    // The reference works in double, where a float times 255 or 32768 is exact, so lround sees
    // true halves. Not a number fails the v > 0 test and becomes 0.
    auto plain = [](float v, bool deep) {
        const double max = deep ? 32768.0 : 255.0;
        const double clamped = v > 0.0f ? std::min(static_cast<double>(v), 1.0) : 0.0;
        return static_cast<std::uint16_t>(std::lround(clamped * max));
    };
    auto check = [&](float v) {
        for (bool deep : {false, true}) {
            ASSERT_EQ(HostFromFloat(v, deep), plain(v, deep)) << v;
        }
    };
    // Positive floats sort in the order of their bit patterns, and 0x3F800000 is 1.0, so this
    // walks some 17 million values from zero upwards, tiny ones included.
    for (std::uint32_t bits = 0; bits <= 0x3F800000u; bits += 61) {
        check(std::bit_cast<float>(bits));
    }
    for (bool deep : {false, true}) {
        const int max = deep ? 32768 : 255;
        for (int k = 0; k < max; ++k) {
            // For 32768 the half-way values are exact in a float; for 255 most are rounded, so the
            // neighbours on both sides are needed to straddle the real boundary.
            const float half = static_cast<float>((k + 0.5) / max);
            check(half);
            check(std::nextafter(half, 0.0f));
            check(std::nextafter(half, 1.0f));
        }
    }
}

TEST(OutputConversion, SixteenBitHostValuesSurviveAWriteAndARead) {
    EXPECT_EQ(FileFrom16(32768), 65535);
    EXPECT_EQ(FileFrom16(1), 2);
    // Chained runs must not drift: every host value comes back as itself.
    for (std::uint32_t h = 0; h <= 32768; ++h) {
        // A file step is about half a host step, so rounding to the file loses too little to
        // change the host value: 1 is written as 2, and 2 reads back as 1.00002, so 1.
        ASSERT_EQ(HostFrom16(FileFrom16(h), true), h) << h;
    }
}

TEST(FixedValues, PercentAndPixelsRoundHalfAwayFromZero) {
    // A percentage is divided by 100 on its way to 16.16, so 100 % is 1.0, or 0x10000; pixels are
    // scaled by 65536 directly, so 2.5 becomes 163840, or 0x28000.
    EXPECT_EQ(FixedFromPercent(0.0), 0);
    EXPECT_EQ(FixedFromPercent(100.0), 0x10000);
    EXPECT_EQ(FixedFromPercent(10.0), 6554);  // 6553.6
    EXPECT_EQ(FixedFromPercent(33.3333), 21845);
    // 50/65536 % is exactly half a step.
    EXPECT_EQ(FixedFromPercent(50.0 / 65536.0), 1);
    EXPECT_EQ(FixedFromPercent(-50.0 / 65536.0), -1);
    EXPECT_EQ(FixedFromPixels(2.5), 0x28000);
    EXPECT_EQ(FixedFromPixels(0.5 / 65536.0), 1);
    EXPECT_EQ(FixedFromPixels(100.0), 0x640000);
}

TEST(HostImages, ChannelsMoveBetweenFileAndHostOrder) {
    OIIO::ImageSpec header(2, 1, 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf image(header);
    const std::uint8_t values[] = {10, 20, 30, 40, 255, 0, 128, 7};
    image.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT8, values);
    const Picture rgba = PictureOf(image);

    const hostsim::Image eight = ToHost(rgba, false);
    // The host keeps alpha first, so the file's 10, 20, 30, 40 becomes 40, 10, 20, 30.
    EXPECT_EQ(eight.Channels(), (std::vector<std::uint16_t>{40, 10, 20, 30, 7, 255, 0, 128}));
    const hostsim::Image deep = ToHost(rgba, true);
    EXPECT_EQ(deep.Channels(),
              (std::vector<std::uint16_t>{5140, 1285, 2570, 3855, 900, 32768, 0, 16448}));

    const OIIO::ImageBuf back = test::ImageOf(FromHost(deep));
    ASSERT_EQ(back.spec().format, OIIO::TypeDesc::UINT16);
    std::uint16_t written[8];
    back.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT16, written);
    // The expected values start from the host's numbers, not the original bytes, because the deep
    // trip is not exact for 8-bit input: 7 becomes 900 and is written as 1800, where 7 * 257 would
    // be 1799.
    const std::uint16_t expected[] = {
        FileFrom16(1285),  FileFrom16(2570), FileFrom16(3855), FileFrom16(5140), 65535, 0,
        FileFrom16(16448), FileFrom16(900)};
    EXPECT_TRUE(std::equal(std::begin(written), std::end(written), std::begin(expected)));

    // At 8 bits nothing is scaled, so the original bytes must return unchanged and in file order.
    const OIIO::ImageBuf same = test::ImageOf(FromHost(eight));
    std::uint8_t eightWritten[8];
    same.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT8, eightWritten);
    EXPECT_TRUE(std::equal(std::begin(eightWritten), std::end(eightWritten), std::begin(values)));
}

}  // namespace
}  // namespace mvs::cli
