// A rendered frame converted for an encoder strip by strip is the frame
// converted in one piece, byte for byte: through the converter (whose
// vertical chroma filters span strips), the red and blue swap and the
// planes, padded out past the picture or not, from strips of another type;
// and the tool's own 4:4:4 loops give the converter's bytes for every
// colour.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cli/EncoderFrames.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/Yuv444Encoding.h"
#include "tests/cli/AvFrames.h"

namespace mvs::cli {
namespace {

using test::AllocatedFrame;
using test::Frame;

// Fills the picture with the low byte of each random number. The fixed seed gives the same picture
// on every run, so a mismatch can be reproduced. The bytes are written as one block from row 0,
// which relies on rows without gaps. Use it with integer channels: random bytes read as floats
// could be NaN.
Picture Seeded(int width, int height, ChannelType type, std::uint32_t seed) {
    Picture picture = Allocated(RgbaSpec(width, height, type), false);
    std::mt19937 random(seed);
    auto* bytes = reinterpret_cast<std::uint8_t*>(picture.Row(0));
    for (std::size_t i = 0; i < picture.Shape().Bytes(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(random());
    }
    return picture;
}

// The held size may exceed the picture's where the format or the case asks for it: a 7x5 picture
// in 4:2:0 sits in an 8x6 frame, and the added row and column are compared as well.
struct Case {
    AVPixelFormat format;
    int width, height;          // of the picture
    int heldWidth, heldHeight;  // of the encoder's frame
    ChannelType type;
    int matrix;
    bool fullRange;
    bool floatStrips;  // the strips as an over in floats gives them
};

class StripsForEncoder : public testing::TestWithParam<Case> {};

TEST_P(StripsForEncoder, GiveTheWholeFramesBytes) {
    const Case& c = GetParam();
    const Picture picture = Seeded(c.width, c.height, c.type, 23);
    FrameStrips strips;
    strips.header = picture.Shape();
    // The callback captures the picture and the case by reference, so both must outlive every
    // conversion that uses strips.
    strips.rows = [&](int top, int end) {
        const Picture rows = RowsOf(picture, top, end);
        // Widening to float happens after the rows are cut out, so the converter receives strips
        // whose type differs from the one in the header.
        return c.floatStrips ? Converted(rows, ChannelType::Float) : rows;
    };
    const Frame whole = AllocatedFrame(c.format, c.heldWidth, c.heldHeight);
    // A strip height equal to the picture's makes a single strip, and that result is the reference
    // for the loop below.
    ASSERT_TRUE(ConvertForEncoder(strips, *whole, c.matrix, c.fullRange, c.height));

    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
    int planeBytes[4] = {};
    // These are the bytes the samples of a row occupy. A frame's linesize may be larger for
    // alignment, and the bytes in between have no defined content, so they stay out of the
    // comparison.
    ASSERT_GE(av_image_fill_linesizes(planeBytes, c.format, c.heldWidth), 0);
    const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    // One, two and three rows put strip borders on odd and even rows, cutting through the row
    // pairs that share chroma in 4:2:0. Height minus one leaves a last strip of one row: 1079 and
    // then 1 for a 1080-row picture. Where 16 or 136 exceeds the height, one strip covers
    // everything.
    for (const int stripRows : {1, 2, 3, 16, 136, c.height - 1}) {
        // Only a picture one row high would get here, through height minus one.
        if (stripRows < 1) {
            continue;
        }
        // A new frame for each strip height keeps the rows written in an earlier round from hiding
        // ones this round leaves out.
        const Frame striped = AllocatedFrame(c.format, c.heldWidth, c.heldHeight);
        ASSERT_TRUE(ConvertForEncoder(strips, *striped, c.matrix, c.fullRange, stripRows));
        for (int p = 0; p < av_pix_fmt_count_planes(c.format); ++p) {
            // In YUV formats planes 1 and 2 hold chroma and may have fewer rows, while luma and
            // alpha keep the full height. With 4:2:0 and six rows held, chroma has three. In
            // planar RGB the same two planes are ordinary colour.
            const bool chroma = !rgb && (p == 1 || p == 2);
            const int rows = chroma ? AV_CEIL_RSHIFT(c.heldHeight, d->log2_chroma_h) : c.heldHeight;
            for (int y = 0; y < rows; ++y) {
                ASSERT_EQ(
                    std::memcmp(
                        whole->data[p] + static_cast<std::ptrdiff_t>(y) * whole->linesize[p],
                        striped->data[p] + static_cast<std::ptrdiff_t>(y) * striped->linesize[p],
                        static_cast<std::size_t>(planeBytes[p])),
                    0)
                    << "plane " << p << " row " << y << " in strips of " << stripRows;
            }
        }
    }
}

constexpr ChannelType k8 = ChannelType::UInt8, k16 = ChannelType::UInt16;

// Odd sizes matter most here. 4:2:0 needs both sides rounded up to even, as with 99x61 held in
// 100x62, but 4:2:2 halves only the width, so 257x129 is held in 258x129. The GBRP and 4:4:4 cases
// are padded too, though their format would not require it.
INSTANTIATE_TEST_SUITE_P(
    Formats, StripsForEncoder,
    testing::Values(
        Case{AV_PIX_FMT_YUV420P, 1920, 1080, 1920, 1080, k8, SWS_CS_ITU709, false, false},
        Case{AV_PIX_FMT_YUVA444P10LE, 1920, 1080, 1920, 1080, k8, SWS_CS_ITU709, false, false},
        Case{AV_PIX_FMT_YUVA444P10LE, 333, 191, 333, 191, k16, SWS_CS_ITU709, false, false},
        Case{AV_PIX_FMT_YUV420P, 7, 5, 8, 6, k8, SWS_CS_ITU601, false, false},
        Case{AV_PIX_FMT_YUV420P, 99, 61, 100, 62, k16, SWS_CS_ITU709, true, true},
        Case{AV_PIX_FMT_YUV422P10LE, 257, 129, 258, 129, k16, SWS_CS_BT2020, false, false},
        Case{AV_PIX_FMT_YUVA420P, 64, 37, 64, 38, k8, SWS_CS_ITU709, false, true},
        Case{AV_PIX_FMT_YUV444P, 101, 67, 101, 67, k8, SWS_CS_SMPTE240M, true, false},
        Case{AV_PIX_FMT_BGRA, 31, 17, 31, 17, k8, SWS_CS_ITU709, false, false},
        Case{AV_PIX_FMT_GBRAP16, 45, 23, 45, 23, k16, SWS_CS_ITU709, false, true},
        Case{AV_PIX_FMT_GBRP, 47, 29, 48, 30, k8, SWS_CS_ITU709, false, false},
        Case{AV_PIX_FMT_YUV444P10LE, 63, 35, 64, 36, k8, SWS_CS_BT2020, false, true}));

struct Matrix {
    int matrix;
    AVPixelFormat format;
};

class OwnYuv444Loops : public testing::TestWithParam<Matrix> {};

// Every one of the 2^24 colours, with every alpha, in bands of 256 rows of
// 4096 pixels: a sample depends on its own pixel alone.
TEST_P(OwnYuv444Loops, GiveTheConvertersBytesForEveryColour) {
    const Matrix& m = GetParam();
    constexpr int kWidth = 4096, kRows = 256;
    Picture band = Allocated(RgbaSpec(kWidth, kRows, k8), false);
    FrameStrips strips;
    strips.header = band.Shape();
    // Rows are taken from the band at each call, so refilling it below is enough and strips need
    // not be rebuilt.
    strips.rows = [&](int top, int end) { return RowsOf(band, top, end); };
    int planeBytes[4] = {};
    ASSERT_GE(av_image_fill_linesizes(planeBytes, m.format, kWidth), 0);
    // A band holds 4096 * 256 = 2^20 colours, so sixteen rounds cover all 2^24.
    for (std::uint32_t first = 0; first < (1u << 24); first += kWidth * kRows) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(band.Row(0));
        for (std::uint32_t i = 0; i < kWidth * kRows; ++i) {
            const std::uint32_t colour = first + i;
            // Red is the lowest byte and changes fastest: colour 66051, which is 0x010203, gives
            // red 3, green 2 and blue 1.
            bytes[4 * i] = static_cast<std::uint8_t>(colour);
            bytes[4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
            bytes[4 * i + 2] = static_cast<std::uint8_t>(colour >> 16);
            // Seven is odd, so 256 colours in a row with the same upper bits go through every
            // alpha once. The shifted term moves the pattern by one every 2048 colours, so alpha
            // is not tied to red alone.
            bytes[4 * i + 3] = static_cast<std::uint8_t>(colour * 7 + (colour >> 11));
        }
        const Frame expected = AllocatedFrame(m.format, kWidth, kRows);
        // The reference calls the converter directly, since ConvertForEncoder may choose the
        // tool's own loops for this format.
        ASSERT_TRUE(ConverterForEncoder(strips, *expected, m.matrix, false));
        // Each instruction set, and the road a rendered frame takes.
        for (const int road : {0, 1, 2}) {
            // The code matters for roads 0 and 1 only; road 2 leaves the choice to
            // ConvertForEncoder.
            const auto code = road == 0 ? ConversionCode::Plain : ConversionCode::Avx2;
            const Frame own = AllocatedFrame(m.format, kWidth, kRows);
            if (road == 2) {
                ASSERT_TRUE(ConvertForEncoder(strips, *own, m.matrix, false));
            } else {
                RgbaToYuv444(bytes, kWidth * 4, kWidth, kRows, 0, m.matrix, *own, code);
            }
            for (int p = 0; p < av_pix_fmt_count_planes(m.format); ++p) {
                // 4:4:4 has no reduced chroma, so every plane has all 256 rows. Ten-bit samples
                // take two bytes, which makes 8192 bytes to compare in each.
                for (int y = 0; y < kRows; ++y) {
                    ASSERT_EQ(std::memcmp(
                                  expected->data[p] +
                                      static_cast<std::ptrdiff_t>(y) * expected->linesize[p],
                                  own->data[p] + static_cast<std::ptrdiff_t>(y) * own->linesize[p],
                                  static_cast<std::size_t>(planeBytes[p])),
                              0)
                        << "plane " << p << " from colour "
                        << first + static_cast<std::uint32_t>(y) * kWidth
                        << (road == 0   ? " plain"
                            : road == 1 ? " avx2"
                                        : " for the encoder");
                }
            }
        }
    }
}

// Formats with and without alpha are mixed; the plane count taken from the format decides whether
// a fourth plane is compared.
INSTANTIATE_TEST_SUITE_P(Matrices, OwnYuv444Loops,
                         testing::Values(Matrix{SWS_CS_ITU709, AV_PIX_FMT_YUVA444P10LE},
                                         Matrix{SWS_CS_ITU601, AV_PIX_FMT_YUVA444P10LE},
                                         Matrix{SWS_CS_BT2020, AV_PIX_FMT_YUV444P10LE},
                                         Matrix{SWS_CS_SMPTE240M, AV_PIX_FMT_YUVA444P10LE},
                                         Matrix{SWS_CS_FCC, AV_PIX_FMT_YUV444P10LE}));

// Full range and 16-bit renders stay the converter's.
TEST(OwnYuv444Loops, TakeOnlyLimitedRangeTenBitFourFourFour) {
    // Asking about one frame twice makes the range the only difference. The second frame is
    // ten-bit and limited as well, so it is turned down for its layout, not its depth.
    const Frame frame = AllocatedFrame(AV_PIX_FMT_YUVA444P10LE, 16, 16);
    EXPECT_TRUE(EncodesAsYuv444(*frame, false));
    EXPECT_FALSE(EncodesAsYuv444(*frame, true));
    const Frame other = AllocatedFrame(AV_PIX_FMT_YUV422P10LE, 16, 16);
    EXPECT_FALSE(EncodesAsYuv444(*other, false));
}

}  // namespace
}  // namespace mvs::cli
