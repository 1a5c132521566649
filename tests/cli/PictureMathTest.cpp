// The tool's own picture operations give what the image library gives for
// the same operation, byte for byte, on pictures of awkward values: alpha
// 0, 1, tiny and out of range, colours beyond 0..1, and every type.

#include <gtest/gtest.h>

#include <OpenImageIO/imagebufalgo.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "cli/Compositing.h"
#include "cli/PictureMath.h"
#include "tests/cli/OiioPictures.h"

namespace mvs::cli {
namespace {

namespace Algo = OIIO::ImageBufAlgo;
using test::ImageOf;

// The reciprocal of this subnormal overflows a float to infinity, while that of kSmall, the least
// normal float, is still finite (about 8.5e37). As alphas the two stand on either side of that
// edge for anything that divides by alpha.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr float kSmall = std::numeric_limits<float>::min();

// Five pixels a row, three rows: every awkward alpha beside every awkward colour.
const std::vector<float> kAwkward = {
    0.3f,  0.6f,   0.9f,  0.0f,   1.0f,   0.0f,     0.5f,   1.0f,     0.2f,   0.4f,  0.6f,  kTiny,
    2.5f,  -0.25f, 1e-7f, 0.5f,   1e30f,  0.75f,    0.125f, 1.0f,     0.0f,   1.0f,  1.0f,  0.333f,
    1.5f,  0.7f,   0.1f,  kSmall, 0.999f, 0.001f,   0.01f,  1e-20f,   0.25f,  0.5f,  0.75f, 1.0f,
    -1.0f, 0.0f,   0.5f,  1e-30f, 0.49f,  0.51f,    1.0f,   1.00001f, 0.004f, 0.5f,  0.5f,  0.5f,
    -0.0f, 0.0f,   0.2f,  0.8f,   0.6f,   0.99999f, 1.0f,   1e-3f,    1e-3f,  1e-3f, 0.0f,  0.5f,
};
// The product 5 * 3 * 4 = 60 must stay the length of kAwkward, because Image hands over only a
// bare pointer and the library reads as many floats as the header asks for.
constexpr int kWidth = 5, kHeight = 3;

// The awkward values clamped to 0..1: what straight pictures hold.
std::vector<float> InRange() {
    std::vector<float> values = kAwkward;
    for (float& v : values) {
        // So 2.5 and 1e30 become 1 and -0.25 becomes 0, while the tiny alphas stay as they are.
        // Negative zero is not less than zero, so clamp leaves its sign in place.
        v = std::clamp(v, 0.0f, 1.0f);
    }
    return values;
}

// Takes the first kWidth * kHeight * channels floats. With three channels that is 45 of the 60,
// and they are grouped anew: the first pixel's alpha in kAwkward becomes the second pixel's first
// colour, so the awkward values land in other channels.
OIIO::ImageBuf Image(OIIO::TypeDesc type, const std::vector<float>& values, int channels = 4) {
    OIIO::ImageSpec header(kWidth, kHeight, channels, type);
    if (channels == 4) {
        // The library's premult and unpremult find alpha through this index, not by the channel's
        // position.
        header.alpha_channel = 3;
    }
    OIIO::ImageBuf image(header);
    // The values are always given as floats; the library converts them to the header's type while
    // storing, so integer pictures are already rounded when a case starts.
    image.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, values.data());
    return image;
}

// Left unclamped on purpose of the cases that convert it: going to integers, 2.5 has to end at the
// top code and -1 at zero on both sides.
OIIO::ImageBuf Floats() {
    return Image(OIIO::TypeDesc::FLOAT, kAwkward);
}
OIIO::ImageBuf Typed(OIIO::TypeDesc type) {
    return Image(type, InRange());
}
// Every value of 8 or 16 bits at least once, in one row.
OIIO::ImageBuf EveryValue(OIIO::TypeDesc type) {
    const int count = type == OIIO::TypeDesc::UINT8 ? 256 : 65536;
    OIIO::ImageBuf image(OIIO::ImageSpec(count, 1, 1, type));
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    // The counter is an int because a 16-bit one would wrap to 0 before reaching 65536 and the
    // loop would not end.
    for (int v = 0; v < count; ++v) {
        values[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(v);
    }
    image.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT16, values.data());
    return image;
}

// The library's side of the type conversions: copying with a type given converts each value on the
// way.
OIIO::ImageBuf Copied(const OIIO::ImageBuf& image, OIIO::TypeDesc type) {
    OIIO::ImageBuf copy;
    copy.copy(image, type);
    return copy;
}

OIIO::ImageBuf LibraryPremult(const OIIO::ImageBuf& image) {
    OIIO::ImageBuf result;
    Algo::premult(result, image);
    return result;
}

// One operation done twice. Both sides are functions, so nothing is computed until the test runs,
// and each call builds its own input; an operation that works in place on one side cannot change
// what the other side starts from.
struct Case {
    const char* name;
    std::function<Picture()> ours;
    std::function<OIIO::ImageBuf()> library;
};

// GoogleTest finds this by argument lookup and prints the name for a case; without it a failure
// would show the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The names become parts of test names, so they must differ from each other and hold only letters,
// digits and underscores.
const Case kCases[] = {
    {"Eight_bits_to_float",
     [] { return Converted(PictureOf(EveryValue(OIIO::TypeDesc::UINT8)), ChannelType::Float); },
     [] { return Copied(EveryValue(OIIO::TypeDesc::UINT8), OIIO::TypeDesc::FLOAT); }},
    {"Sixteen_bits_to_float",
     [] { return Converted(PictureOf(EveryValue(OIIO::TypeDesc::UINT16)), ChannelType::Float); },
     [] { return Copied(EveryValue(OIIO::TypeDesc::UINT16), OIIO::TypeDesc::FLOAT); }},
    {"Sixteen_bits_to_eight",
     [] { return Converted(PictureOf(EveryValue(OIIO::TypeDesc::UINT16)), ChannelType::UInt8); },
     [] { return Copied(EveryValue(OIIO::TypeDesc::UINT16), OIIO::TypeDesc::UINT8); }},
    {"Eight_bits_to_sixteen",
     [] { return Converted(PictureOf(EveryValue(OIIO::TypeDesc::UINT8)), ChannelType::UInt16); },
     [] { return Copied(EveryValue(OIIO::TypeDesc::UINT8), OIIO::TypeDesc::UINT16); }},
    {"Floats_to_eight_bits", [] { return Converted(PictureOf(Floats()), ChannelType::UInt8); },
     [] { return Copied(Floats(), OIIO::TypeDesc::UINT8); }},
    {"Floats_to_sixteen_bits", [] { return Converted(PictureOf(Floats()), ChannelType::UInt16); },
     [] { return Copied(Floats(), OIIO::TypeDesc::UINT16); }},
    {"Alpha_dropped", [] { return WithoutAlpha(PictureOf(Typed(OIIO::TypeDesc::UINT16))); },
     [] {
         return Algo::channels(Typed(OIIO::TypeDesc::UINT16), 3, {0, 1, 2});
     }},
    {"Opaque_alpha_added_eight_bits",
     [] { return WithOpaqueAlpha(PictureOf(Image(OIIO::TypeDesc::UINT8, InRange(), 3))); },
     [] {
         // An index of -1 takes no source channel but the constant at the same place in the second
         // array, here 1.0, which is stored as 255 in eight bits.
         const int order[4] = {0, 1, 2, -1};
         const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
         return Algo::channels(Image(OIIO::TypeDesc::UINT8, InRange(), 3), 4, order, opaque);
     }},
    {"Opaque_alpha_added_floats",
     [] { return WithOpaqueAlpha(PictureOf(Image(OIIO::TypeDesc::FLOAT, kAwkward, 3))); },
     [] {
         // In floats the added alpha is exactly 1.0, and colours such as 1e30 and -0.25 have to
         // come through without being clamped.
         const int order[4] = {0, 1, 2, -1};
         const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
         return Algo::channels(Image(OIIO::TypeDesc::FLOAT, kAwkward, 3), 4, order, opaque);
     }},
    {"Turned_90", [] { return Turned(PictureOf(Floats()), 90); },
     [] { return Algo::rotate90(Floats()); }},
    {"Turned_180", [] { return Turned(PictureOf(Typed(OIIO::TypeDesc::UINT8)), 180); },
     [] { return Algo::rotate180(Typed(OIIO::TypeDesc::UINT8)); }},
    {"Turned_270", [] { return Turned(PictureOf(Typed(OIIO::TypeDesc::UINT16)), 270); },
     [] { return Algo::rotate270(Typed(OIIO::TypeDesc::UINT16)); }},
    {"Pasted_overhanging_and_converted",
     [] {
         Picture into = PictureOf(Typed(OIIO::TypeDesc::UINT16));
         // At offset 3, -1 the 5 by 3 picture overlaps only columns 3 and 4 of rows 0 and 1, which
         // receive its columns 0 and 1 of rows 1 and 2. The pasted floats are unclamped, so they
         // must also be brought into 16 bits.
         Paste(into, 3, -1, PictureOf(Floats()));
         return into;
     },
     [] {
         OIIO::ImageBuf into = Typed(OIIO::TypeDesc::UINT16);
         Algo::paste(into, 3, -1, 0, 0, Floats());
         return into;
     }},
    {"Filled_sixteen_bits",
     [] {
         Picture picture = PictureOf(Typed(OIIO::TypeDesc::UINT16));
         // One ordinary value, one above and one below the range, and one at about half a 16-bit
         // step, where rounding decides between codes 0 and 1.
         const float colour[4] = {0.18f, 1.5f, -0.2f, 0.5f / 65535.0f};
         Fill(picture, colour);
         return picture;
     },
     [] {
         OIIO::ImageBuf image = Typed(OIIO::TypeDesc::UINT16);
         Algo::fill(image, {0.18f, 1.5f, -0.2f, 0.5f / 65535.0f});
         return image;
     }},
    {"Premultiplied",
     [] {
         Picture picture = PictureOf(Floats());
         Premultiply(picture);
         return picture;
     },
     [] { return LibraryPremult(Floats()); }},
    {"Unpremultiplied",
     [] {
         Picture picture = PictureOf(Floats());
         Unpremultiply(picture);
         return picture;
     },
     [] {
         OIIO::ImageBuf image = Floats();
         // Source and result are the same image here, matching Unpremultiply, which also works in
         // place.
         Algo::unpremult(image, image);
         return image;
     }},
    {"Over_premultiplied",
     [] {
         // Turning by 90 and then 270 brings the picture back, so each pixel lies over its own
         // copy. An alpha of 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75.
         return OverPremultiplied(PictureOf(Floats()),
                                  Turned(Turned(PictureOf(Floats()), 90), 270));
     },
     [] { return Algo::over(Floats(), Algo::rotate270(Algo::rotate90(Floats()))); }},
    {"Over_straight_integers_under_floats",
     [] {
         return Over(PictureOf(Typed(OIIO::TypeDesc::UINT8)),
                     Turned(PictureOf(Typed(OIIO::TypeDesc::UINT16)), 180));
     },
     [] {
         // The library has no single call for straight alpha here, so the steps are spelled out:
         // both pictures to floats, premultiplied, laid over each other, then divided by the
         // resulting alpha. The result is float, so Over must return floats for integer inputs
         // too.
         OIIO::ImageBuf result =
             Algo::over(LibraryPremult(Copied(Typed(OIIO::TypeDesc::UINT8), OIIO::TypeDesc::FLOAT)),
                        LibraryPremult(Copied(Algo::rotate180(Typed(OIIO::TypeDesc::UINT16)),
                                              OIIO::TypeDesc::FLOAT)));
         // Must come before unpremult, which leaves the colours premultiplied when the header
         // names no alpha channel.
         result.specmod().alpha_channel = 3;
         Algo::unpremult(result, result);
         return result;
     }},
};

class SameAsTheLibrary : public testing::TestWithParam<Case> {};

TEST_P(SameAsTheLibrary, ByteForByte) {
    const Case& c = GetParam();
    const Picture ours = c.ours();
    const OIIO::ImageBuf library = c.library();
    ASSERT_FALSE(library.has_error()) << library.geterror();
    const OIIO::ImageSpec& header = library.spec();
    // Size, channels and type are settled before any bytes are read, as the buffers below are
    // sized and stepped by the library's header alone.
    ASSERT_EQ(ours.Width(), header.width);
    ASSERT_EQ(ours.Height(), header.height);
    ASSERT_EQ(ours.Channels(), header.nchannels);
    ASSERT_EQ(TypeDescOf(ours.Type()), header.format);
    std::vector<std::byte> expected(header.image_bytes());
    ASSERT_TRUE(library.get_pixels(library.roi(), header.format, expected.data()));
    // Our picture is read out through the same library call and in its own format, so no
    // conversion comes between the stored values and the comparison.
    const OIIO::ImageBuf oursAsImage = ImageOf(ours);
    std::vector<std::byte> got(expected.size());
    ASSERT_TRUE(oursAsImage.get_pixels(OIIO::ROI::All(), header.format, got.data()));
    const std::size_t value = header.format.size();
    for (std::size_t i = 0; i < got.size(); i += value) {
        // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, while NaNs of the
        // same bits agree. The index counts channel values, so value 27 of a five-pixel,
        // four-channel picture is row 1, pixel 1, alpha (27 = 20 + 4 + 3).
        ASSERT_EQ(std::memcmp(got.data() + i, expected.data() + i, value), 0)
            << "value " << i / value << " of " << c.name;
    }
}

// The case's name replaces the running number, giving tests such as
// Operations/SameAsTheLibrary.ByteForByte/Turned_90.
INSTANTIATE_TEST_SUITE_P(Operations, SameAsTheLibrary, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli
