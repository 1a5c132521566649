// Images of the stand-in: rows where the stride says, padded and bottom-up
// included, and copies that own their pixels.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "hostsim/Host.h"

namespace {

using hostsim::Image;

// Builds images in several layouts and checks that each pixel lies at the address worked out from
// the world's data pointer and stride. The layout test writes a marker into each channel through
// the pixel accessors, then reads the whole image back as one flat list and finally clears it.
// Separate tests check that copies get their own pixel memory, that moves hand the memory over and
// leave the source empty, and that negative sizes or padding throw.
struct LayoutCase {
    const char* name;
    std::int32_t width, height;
    bool deep;
    std::int32_t padding;
    bool bottomUp;
};

const LayoutCase kLayouts[] = {
    {"Packed8", 5, 3, false, 0, false},        {"Padded8", 5, 3, false, 12, false},
    {"BottomUp8", 5, 3, false, 0, true},       {"Packed16", 3, 2, true, 0, false},
    {"PaddedBottomUp16", 4, 6, true, 8, true}, {"OneRowBottomUp", 7, 1, false, 4, true},
    {"Empty", 0, 0, true, 0, false},
};

// Gives values from 1 to 251, which fit an 8-bit channel and differ from the zero of a cleared
// image. For x 2, y 1, channel 3 the sum is (16 + 2) * 4 + 3 = 75, so the marker is 76. In these
// layouts the same channel of the same column differs from row to row.
std::uint16_t Marker(std::int32_t x, std::int32_t y, std::int32_t channel) {
    return static_cast<std::uint16_t>(((y * 16 + x) * 4 + channel) % 251 + 1);
}

class ImageLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayout, RowsLieWhereTheStrideSays) {
    const LayoutCase& c = GetParam();
    Image image(c.width, c.height, c.deep, c.padding, c.bottomUp);
    const EffectWorld& world = image.World();
    const std::int32_t pixelSize = c.deep ? 8 : 4;

    EXPECT_EQ(image.Deep(), c.deep);
    EXPECT_EQ((world.flags & WorldFlagDeep) != 0, c.deep);
    // Padding is counted in bytes and the sign gives the row order. PaddedBottomUp16 has 4 * 8 + 8
    // = 40 bytes a row, so its stride is -40.
    EXPECT_EQ(world.rowBytes, (c.bottomUp ? -1 : 1) * (c.width * pixelSize + c.padding));
    // This holds for the 0 by 0 layout too: an empty image still has a data pointer.
    ASSERT_NE(world.data, nullptr);
    EXPECT_EQ(image.Channels(),
              std::vector<std::uint16_t>(static_cast<std::size_t>(c.width * c.height * 4), 0));

    // Distinct values everywhere: overlapping rows would overwrite some.
    std::vector<std::uint16_t> expected;
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            // The data pointer marks row 0 in either order. With a negative stride, row 1 lies at
            // a lower address than row 0.
            const auto* address = static_cast<const std::byte*>(world.data) +
                                  static_cast<std::ptrdiff_t>(y) * world.rowBytes + x * pixelSize;
            if (c.deep) {
                EXPECT_EQ(static_cast<const void*>(&image.At16(x, y)), address);
                image.At16(x, y) = {Marker(x, y, 0), Marker(x, y, 1), Marker(x, y, 2),
                                    Marker(x, y, 3)};
            } else {
                EXPECT_EQ(static_cast<const void*>(&image.At8(x, y)), address);
                image.At8(x, y) = {static_cast<std::uint8_t>(Marker(x, y, 0)),
                                   static_cast<std::uint8_t>(Marker(x, y, 1)),
                                   static_cast<std::uint8_t>(Marker(x, y, 2)),
                                   static_cast<std::uint8_t>(Marker(x, y, 3))};
            }
            for (std::int32_t channel = 0; channel < 4; ++channel) {
                expected.push_back(Marker(x, y, channel));
            }
        }
    }
    // The flat list runs row by row from the top, four channels a pixel, with padding left out and
    // 8-bit values widened.
    EXPECT_EQ(image.Channels(), expected);

    image.Clear();
    EXPECT_EQ(image.Channels(), std::vector<std::uint16_t>(expected.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImageLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& printed) { return std::string(printed.param.name); });

TEST(Image, CopiesOwnTheirPixelsAndMovesLeaveNothingBehind) {
    // Padded and bottom-up on purpose: the copy has to reproduce a stride of -(3 * 8 + 6) = -30,
    // not just the pixels.
    Image original(3, 2, true, 6, true);
    original.At16(2, 1) = {1, 2, 3, 4};

    Image copy(original);
    EXPECT_NE(copy.World().data, original.World().data);
    EXPECT_EQ(copy.World().rowBytes, original.World().rowBytes);
    EXPECT_EQ(copy.Channels(), original.Channels());
    original.At16(2, 1).red = 99;
    EXPECT_EQ(copy.At16(2, 1).red, 2);

    // Starts with another size and depth, so the assignment has to replace the layout as well as
    // the pixels.
    Image assigned(1, 1, false);
    assigned = copy;
    EXPECT_EQ(assigned.Channels(), copy.Channels());
    EXPECT_NE(assigned.World().data, copy.World().data);

    // Noted before the move, because copy loses its pointer. The same address in the new owner
    // shows that the pixels were handed over, not copied.
    const void* pixels = copy.World().data;
    Image moved(std::move(copy));
    EXPECT_EQ(moved.World().data, pixels);
    EXPECT_EQ(moved.At16(2, 1).blue, 4);
    EXPECT_EQ(copy.World().data, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.Width(), 0);

    assigned = std::move(moved);
    EXPECT_EQ(assigned.World().data, pixels);
    EXPECT_EQ(moved.World().data, nullptr);  // NOLINT(bugprone-use-after-move)
}

TEST(Image, RejectsNegativeSizes) {
    EXPECT_THROW(Image(-1, 2, false), hostsim::Error);
    EXPECT_THROW(Image(2, -1, false), hostsim::Error);
    // The last argument is the row padding, which may not be negative either.
    EXPECT_THROW(Image(2, 2, false, -4), hostsim::Error);
}

}  // namespace
