/*
 * Turns a stream's colour code points, sample aspect ratio and display matrix into PictureTags,
 * and puts such tags on an encoder context. RotationOf's result is meant for TagsOf, which needs
 * it to state the pixel aspect of the turned picture. The matrix passes through ConvertedMatrix in
 * both directions, with the height at hand, so the tag names the matrix used for the conversion.
 */
#include "cli/MovieTags.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace mvs::cli {

int RotationOf(const AVStream& stream) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) {
        return 0;
    }
    // The matrix's angle is counterclockwise.
    const double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    // The library gives NaN for a matrix that cannot be inverted; rounding that to an integer
    // would have no meaning.
    if (!std::isfinite(degrees)) {
        return 0;
    }
    const int quarters = static_cast<int>(std::lround(degrees / 90.0));
    // Brings negative turns into 0 to 270: -90 degrees is -1 quarter, and (-1 + 4) % 4 * 90 is
    // 270.
    return ((quarters % 4) + 4) % 4 * 90;
}

PictureTags TagsOf(const AVFormatContext& format, const AVStream& stream, int rotation) {
    const AVCodecParameters& codec = *stream.codecpar;
    PictureTags tags;
    tags.colour.matrix = ConvertedMatrix(codec.color_space, codec.height);
    tags.colour.primaries = codec.color_primaries;
    tags.colour.transfer = codec.color_trc;
    tags.colour.fullRange = codec.color_range == AVCOL_RANGE_JPEG;
    // The libraries' guess reads neither argument but the stream's and the
    // codec's ratios; it takes them mutable only by its old signature.
    const AVRational aspect = av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(&format),
                                                           const_cast<AVStream*>(&stream), nullptr);
    // An unknown ratio comes as 0/1 and leaves the default aspect in place.
    if (aspect.num > 0 && aspect.den > 0) {
        int num = 0, den = 0;
        av_reduce(&num, &den, aspect.num, aspect.den, std::numeric_limits<std::int32_t>::max());
        // A quarter turn makes a wide pixel a tall one.
        if (rotation % 180 != 0) {
            // At 90 degrees, 4:3 becomes 3:4; at 180 it stays.
            std::swap(num, den);
        }
        tags.pixelAspect = {num, static_cast<std::uint32_t>(den)};
    }
    return tags;
}

void SetTags(AVCodecContext& c, const PictureTags& tags) {
    const ColourTags& colour = tags.colour;
    // 0 and 3 are reserved code points: no better than unspecified.
    auto tagged = [](int tag, int fallback) {
        return tag == kUnspecifiedTag || tag == 0 || tag == 3 ? fallback : tag;
    };
    c.color_primaries = static_cast<AVColorPrimaries>(tagged(colour.primaries, AVCOL_PRI_BT709));
    c.color_trc =
        static_cast<AVColorTransferCharacteristic>(tagged(colour.transfer, AVCOL_TRC_BT709));
    // RGB pixels have no luma matrix and use the full range, whatever the input's tags say.
    if ((av_pix_fmt_desc_get(c.pix_fmt)->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
        c.colorspace = AVCOL_SPC_RGB;
        c.color_range = AVCOL_RANGE_JPEG;
    } else {
        c.colorspace = colour.matrix == kUnspecifiedTag
                           ? AVCOL_SPC_BT709
                           : ConvertedMatrix(static_cast<AVColorSpace>(colour.matrix), c.height);
        c.color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    // Widened so that the signed and the unsigned side compare by value.
    if (static_cast<std::int64_t>(tags.pixelAspect.num) != tags.pixelAspect.den) {
        c.sample_aspect_ratio = {tags.pixelAspect.num, static_cast<int>(tags.pixelAspect.den)};
    }
}

}  // namespace mvs::cli
