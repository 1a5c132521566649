// A rendered frame converted for an encoder strip by strip is the frame
// converted in one piece, byte for byte: through the converter (whose
// vertical chroma filters span strips), the red and blue swap and the
// planes, padded out past the picture or not, from strips of another type.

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
#include "tests/cli/AvFrames.h"

namespace mvs::cli {
namespace {

using test::AllocatedFrame;
using test::Frame;

Picture Seeded(int width, int height, ChannelType type, std::uint32_t seed) {
    Picture picture = Allocated(RgbaSpec(width, height, type), false);
    std::mt19937 random(seed);
    auto* bytes = reinterpret_cast<std::uint8_t*>(picture.Row(0));
    for (std::size_t i = 0; i < picture.Shape().Bytes(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(random());
    }
    return picture;
}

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
    strips.rows = [&](int top, int end) {
        const Picture rows = RowsOf(picture, top, end);
        return c.floatStrips ? Converted(rows, ChannelType::Float) : rows;
    };
    const Frame whole = AllocatedFrame(c.format, c.heldWidth, c.heldHeight);
    ASSERT_TRUE(ConvertForEncoder(strips, *whole, c.matrix, c.fullRange, c.height));

    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
    int planeBytes[4] = {};
    ASSERT_GE(av_image_fill_linesizes(planeBytes, c.format, c.heldWidth), 0);
    const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    for (const int stripRows : {1, 2, 3, 16, 136, c.height - 1}) {
        if (stripRows < 1) {
            continue;
        }
        const Frame striped = AllocatedFrame(c.format, c.heldWidth, c.heldHeight);
        ASSERT_TRUE(ConvertForEncoder(strips, *striped, c.matrix, c.fullRange, stripRows));
        for (int p = 0; p < av_pix_fmt_count_planes(c.format); ++p) {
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
        Case{AV_PIX_FMT_GBRP, 47, 29, 48, 30, k8, SWS_CS_ITU709, false, false}));

}  // namespace
}  // namespace mvs::cli
