// A decoded frame converted to R, G, B, A in bands on several threads is
// the one-call conversion byte for byte, whatever the format, matrix,
// range and size (odd ones, and ones with fewer rows than bands); and the
// tool's own 4:2:0 loops, on every instruction set, are the converter's
// bytes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "cli/RgbaFrames.h"
#include "cli/Yuv420Rgba.h"
#include "tests/cli/AvFrames.h"

namespace mvs::cli {
namespace {

using test::AllocatedFrame;
using test::Frame;

// Every plane's rows seeded with values of the format's depth: every
// code, out-of-range ones included, in plenty.
Frame Seeded(AVPixelFormat format, int width, int height, std::uint32_t seed) {
    Frame frame = AllocatedFrame(format, width, height);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    std::mt19937 random(seed);
    // Goes by component, not by plane, because planes may be shared: NV12 keeps U and V in one,
    // and YUYV keeps all three components in one.
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& component = d->comp[c];
        // In RGB24 components 1 and 2 are green and blue, but its chroma shifts are zero, so they
        // still get the full size. A fourth component, alpha, is always full size.
        const bool chroma = c == 1 || c == 2;
        // Rounds up, so an odd size keeps its last half-covered chroma sample: a 7 by 5 frame in
        // 4:2:0 has 4 by 3 of them.
        const int w = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const std::uint32_t max = (1u << component.depth) - 1;
        for (int y = 0; y < h; ++y) {
            // Rows are found by linesize, which may be larger than the pixels need.
            std::uint8_t* row = frame->data[component.plane] +
                                static_cast<std::ptrdiff_t>(y) * frame->linesize[component.plane];
            for (int x = 0; x < w; ++x) {
                // The number of codes is a power of two, so the remainder favours none of them;
                // ten bits give 0 to 1023.
                const auto v = static_cast<std::uint32_t>(random() % (max + 1));
                // The step is the distance in bytes between two values of one component. In YUYV
                // luma lies every 2 bytes, and chroma every 4 bytes at offsets 1 and 3.
                std::uint8_t* at = row + x * component.step + component.offset;
                if (component.depth > 8) {
                    // P010 keeps its ten bits at the top of the word with a shift of 6, so 1023 is
                    // stored as 65472; the planar formats here have a shift of 0.
                    const auto wide = static_cast<std::uint16_t>(v << component.shift);
                    std::memcpy(at, &wide, sizeof wide);
                } else {
                    *at = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return frame;
}

// The space and range are only tags on the frame. Seeded fills the same codes whatever they are;
// they choose how the conversion reads those codes.
struct Case {
    AVPixelFormat format;
    int width, height;
    AVColorSpace space;
    AVColorRange range;
};

class BandedToRgba : public testing::TestWithParam<Case> {};

// The rows of two RGBA frames of width pixels differ nowhere.
void ExpectSameRows(const AVFrame& expected, const AVFrame& got, std::size_t rowBytes,
                    const char* what) {
    // Compares only rowBytes of each row, since the padding up to linesize has no defined content
    // and the two frames may be padded differently. The assertion ends this function at the first
    // row that differs.
    for (int y = 0; y < expected.height; ++y) {
        ASSERT_EQ(
            std::memcmp(expected.data[0] + static_cast<std::ptrdiff_t>(y) * expected.linesize[0],
                        got.data[0] + static_cast<std::ptrdiff_t>(y) * got.linesize[0], rowBytes),
            0)
            << "row " << y << " " << what;
    }
}

TEST_P(BandedToRgba, GivesTheOneCallBytes) {
    const Case& c = GetParam();
    const Frame source = Seeded(c.format, c.width, c.height, 17);
    source->colorspace = c.space;
    source->color_range = c.range;
    // Sources above eight bits a component go to 16-bit RGBA, 8 bytes a pixel instead of 4, so
    // their extra bits are compared too.
    const bool deep = av_pix_fmt_desc_get(c.format)->comp[0].depth > 8;
    const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * (deep ? 8 : 4);
    const Frame whole = AllocatedFrame(target, c.width, c.height);
    // One band is the whole frame in a single call, the reference for every split below.
    ASSERT_TRUE(ScaleToRgba(*source, *whole, 1));
    // These counts split unevenly as well: 1080 rows do not divide by 7, and the frame of 5 rows
    // cannot fill 7 bands.
    for (const int bands : {2, 3, 4, 7}) {
        // A new frame for each count, so a row that a split fails to write cannot pass on the
        // right bytes of the split before.
        const Frame banded = AllocatedFrame(target, c.width, c.height);
        ASSERT_TRUE(ScaleToRgba(*source, *banded, bands));
        ExpectSameRows(*whole, *banded, rowBytes,
                       ("in " + std::to_string(bands) + " bands").c_str());
    }
}

class OwnYuv420Loops : public testing::TestWithParam<Case> {};

TEST_P(OwnYuv420Loops, GiveTheConvertersBytes) {
    const Case& c = GetParam();
    for (const std::uint32_t seed : {5u, 23u}) {
        const Frame source = Seeded(c.format, c.width, c.height, seed);
        source->colorspace = c.space;
        source->color_range = c.range;
        // A condition of the case itself: if the tool's loops did not take this frame, ScaleToRgba
        // below would not be using them and its comparison would show nothing about them.
        ASSERT_TRUE(ConvertsAsYuv420(*source));
        const Frame expected = AllocatedFrame(AV_PIX_FMT_RGBA, c.width, c.height);
        // Goes to the converter directly, because ScaleToRgba may choose the tool's own loops and
        // would then be compared with itself.
        ASSERT_TRUE(ConverterToRgba(*source, *expected, 1));
        const auto rowBytes = static_cast<std::size_t>(c.width) * 4;
        // Names each version outright, so the plain loop is tested even on a machine where the
        // faster one would be chosen.
        for (const ConversionCode code : {ConversionCode::Plain, ConversionCode::Avx2}) {
            const Frame own = AllocatedFrame(AV_PIX_FMT_RGBA, c.width, c.height);
            Yuv420ToRgba(*source, own->data[0], own->linesize[0], code);
            ExpectSameRows(*expected, *own, rowBytes,
                           code == ConversionCode::Plain ? "plain" : "avx2");
        }
        const Frame chosen = AllocatedFrame(AV_PIX_FMT_RGBA, c.width, c.height);
        // The last comparison leaves the choice to ScaleToRgba and splits the frame into 4 bands,
        // so the seams between bands are covered too.
        ASSERT_TRUE(ScaleToRgba(*source, *chosen, 4));
        ExpectSameRows(*expected, *chosen, rowBytes, "as the reader converts");
    }
}

// Flat pictures at the ends of every range: the clamps of the output stage.
TEST(OwnYuv420Loops, ClampAsTheConverterDoes) {
    // In the limited range luma runs from 16 to 235 and chroma from 16 to 240, so 0 and 255
    // overshoot. With neutral chroma of 128, luma 255 gives (255 - 16) * 255 / 219, about 278,
    // which must clamp to 255, and luma 0 gives about -19, which must clamp to 0.
    for (const int luma : {0, 16, 235, 255}) {
        for (const int chroma : {0, 16, 128, 240, 255}) {
            const Frame source = AllocatedFrame(AV_PIX_FMT_YUV420P, 32, 18);
            for (int p = 0; p < 3; ++p) {
                // Chroma planes of 4:2:0 have half the rows, 9 for 18; filling whole linesizes
                // beyond that would write past the plane.
                const std::size_t rows = p == 0 ? 18 : 9;
                std::memset(source->data[p], p == 0 ? luma : chroma,
                            static_cast<std::size_t>(source->linesize[p]) * rows);
            }
            for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
                source->color_range = range;
                const Frame expected = AllocatedFrame(AV_PIX_FMT_RGBA, 32, 18);
                ASSERT_TRUE(ConverterToRgba(*source, *expected, 1));
                const Frame own = AllocatedFrame(AV_PIX_FMT_RGBA, 32, 18);
                // No version is named here, so the function's default is what gets tested.
                Yuv420ToRgba(*source, own->data[0], own->linesize[0]);
                ExpectSameRows(
                    *expected, *own, 32 * 4,
                    ("at Y " + std::to_string(luma) + ", chroma " + std::to_string(chroma))
                        .c_str());
            }
        }
    }
}

// Sizes where the converter's filters differ stay the converter's.
TEST(OwnYuv420Loops, LeaveOtherFramesToTheConverter) {
    struct Shape {
        AVPixelFormat format;
        int width, height;
        bool own;
    };
    // Each refused entry departs from the accepted 16 by 16 in its own way: odd width, odd height,
    // a width that is even but under 16, or another pixel format. YUVJ420P is refused although it
    // is also eight-bit 4:2:0.
    for (const Shape& s :
         {Shape{AV_PIX_FMT_YUV420P, 16, 16, true}, Shape{AV_PIX_FMT_YUV420P, 15, 16, false},
          Shape{AV_PIX_FMT_YUV420P, 16, 17, false}, Shape{AV_PIX_FMT_YUV420P, 14, 64, false},
          Shape{AV_PIX_FMT_YUVJ420P, 64, 64, false}, Shape{AV_PIX_FMT_YUV420P10LE, 64, 64, false},
          Shape{AV_PIX_FMT_YUV422P, 64, 64, false}}) {
        const Frame frame = AllocatedFrame(s.format, s.width, s.height);
        EXPECT_EQ(ConvertsAsYuv420(*frame), s.own)
            << av_get_pix_fmt_name(s.format) << " " << s.width << "x" << s.height;
    }
}

// All sizes are even and at least 16, as ConvertsAsYuv420 must accept them. Widths 18, 34, 130 and
// 642 are each 2 more than a multiple of 16, which leaves a short end of the row for loops that
// take many pixels at a time.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OwnYuv420Loops,
    testing::Values(Case{AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 16, 16, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 18, 20, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUV420P, 34, 16, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 642, 362, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 130, 74, AVCOL_SPC_SMPTE240M, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUV420P, 720, 576, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUV420P, 3840, 2160, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG}));

// Apart from the first, all sizes are odd both ways, so chroma is rounded up wherever it is
// subsampled. The formats cover separate, paired and packed components, alpha planes, grey and
// RGB; the four of 10 or 12 bits take the 16-bit target.
INSTANTIATE_TEST_SUITE_P(
    Formats, BandedToRgba,
    testing::Values(Case{AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 333, 191, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV420P, 7, 5, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUVJ420P, 161, 97, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUV422P10LE, 257, 129, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUV444P12LE, 99, 61, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_YUV444P, 101, 67, AVCOL_SPC_SMPTE240M, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUVA420P, 131, 67, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUVA444P10LE, 75, 43, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_NV12, 199, 101, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_P010LE, 127, 73, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_YUYV422, 143, 77, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
                    Case{AV_PIX_FMT_GRAY8, 89, 53, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG},
                    Case{AV_PIX_FMT_RGB24, 95, 41, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG}));

}  // namespace
}  // namespace mvs::cli
