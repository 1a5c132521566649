// A decoded frame converted to R, G, B, A in bands on several threads is
// the one-call conversion byte for byte, whatever the format, matrix,
// range and size (odd ones, and ones with fewer rows than bands).

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "cli/RgbaFrames.h"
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
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& component = d->comp[c];
        const bool chroma = c == 1 || c == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const std::uint32_t max = (1u << component.depth) - 1;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = frame->data[component.plane] +
                                static_cast<std::ptrdiff_t>(y) * frame->linesize[component.plane];
            for (int x = 0; x < w; ++x) {
                const auto v = static_cast<std::uint32_t>(random() % (max + 1));
                std::uint8_t* at = row + x * component.step + component.offset;
                if (component.depth > 8) {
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

struct Case {
    AVPixelFormat format;
    int width, height;
    AVColorSpace space;
    AVColorRange range;
};

class BandedToRgba : public testing::TestWithParam<Case> {};

TEST_P(BandedToRgba, GivesTheOneCallBytes) {
    const Case& c = GetParam();
    const Frame source = Seeded(c.format, c.width, c.height, 17);
    source->colorspace = c.space;
    source->color_range = c.range;
    const bool deep = av_pix_fmt_desc_get(c.format)->comp[0].depth > 8;
    const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * (deep ? 8 : 4);
    const Frame whole = AllocatedFrame(target, c.width, c.height);
    ASSERT_TRUE(ScaleToRgba(*source, *whole, 1));
    for (const int bands : {2, 3, 4, 7}) {
        const Frame banded = AllocatedFrame(target, c.width, c.height);
        ASSERT_TRUE(ScaleToRgba(*source, *banded, bands));
        for (int y = 0; y < c.height; ++y) {
            ASSERT_EQ(
                std::memcmp(whole->data[0] + static_cast<std::ptrdiff_t>(y) * whole->linesize[0],
                            banded->data[0] + static_cast<std::ptrdiff_t>(y) * banded->linesize[0],
                            rowBytes),
                0)
                << "row " << y << " in " << bands << " bands";
        }
    }
}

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
