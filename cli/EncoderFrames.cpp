#include "cli/EncoderFrames.h"

#include <algorithm>
#include <cstring>

#include "cli/MovieLibrary.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/Yuv444Encoding.h"

namespace mvs::cli {
namespace {

// picture's rows and columns repeated out to width × height: the edge goes
// on rather than a colour that would bleed into the subsampled chroma.
Picture PaddedByEdges(const Picture& picture, int width, int height) {
    const PictureShape& from = picture.Shape();
    PictureShape header = from;
    header.width = width;
    header.height = height;
    Picture padded = Allocated(header, false);
    const std::size_t pixel = from.PixelBytes();
    const std::size_t row = from.RowBytes();
    for (int y = 0; y < height; ++y) {
        const auto* in =
            reinterpret_cast<const std::uint8_t*>(picture.Row(std::min(y, from.height - 1)));
        auto* out = reinterpret_cast<std::uint8_t*>(padded.Row(y));
        std::memcpy(out, in, row);
        for (std::size_t x = row; x < pixel * static_cast<std::size_t>(width); x += pixel) {
            std::memcpy(out + x, in + row - pixel, pixel);
        }
    }
    return padded;
}

// This thread's converter from R, G, B, A to the frame's format, its colour
// set for this frame; null when there is none for the formats.
SwsContext* ScalerFor(const AVFrame& frame, bool deep, int matrix, bool fullRange) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    SwsContext* scale = Scaler(false, frame.width, frame.height,
                               deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, format);
    if (scale != nullptr && (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(matrix), fullRange ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
    return scale;
}

bool Convert(const FrameStrips& strips, AVFrame& frame, int matrix, bool fullRange, int stripRows,
             bool ownLoops) {
    const PictureShape& header = strips.header;
    const bool deep = header.type == ChannelType::UInt16;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool swap = format == AV_PIX_FMT_BGRA && !deep;
    const bool planes = IsPlainPlanarRgb(format);
    const bool own = ownLoops && !deep && EncodesAsYuv444(frame, fullRange);
    SwsContext* scale = swap || planes || own ? nullptr : ScalerFor(frame, deep, matrix, fullRange);
    if (!swap && !planes && !own && scale == nullptr) {
        return false;
    }
    // The converter keeps the rows it has been given between calls, so
    // strips in order from the top make the frame the whole would.
    const int step = stripRows > 0 ? stripRows : StripRows(header.RowBytes());
    for (int top = 0; top < header.height; top += step) {
        const int end = std::min(header.height, top + step);
        Picture rows = strips.rows(top, end);
        // An over in floats gives floats; the encoder takes the render's depth.
        if (rows.Type() != header.type || !rows.Packed()) {
            rows = Converted(rows, header.type);
        }
        const int held = end - top + (end == header.height ? frame.height - header.height : 0);
        if (frame.width != header.width || held != end - top) {
            rows = PaddedByEdges(rows, frame.width, held);
        }
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(rows.Row(0));
        const auto rowBytes = static_cast<int>(rows.Shape().RowBytes());
        if (swap) {
            SwapRedBlue(pixels, rowBytes,
                        frame.data[0] + static_cast<std::ptrdiff_t>(top) * frame.linesize[0],
                        frame.linesize[0], frame.width, held);
        } else if (planes) {
            RgbaToPlanes(pixels, frame, top, held, deep, HasAlpha(format));
        } else if (own) {
            RgbaToYuv444(pixels, rowBytes, frame.width, held, top, matrix, frame);
        } else {
            ScaleUnpadded(scale, pixels, rowBytes, top, held, frame);
        }
    }
    return true;
}

}  // namespace

bool ConvertForEncoder(const FrameStrips& strips, AVFrame& frame, int matrix, bool fullRange,
                       int stripRows) {
    return Convert(strips, frame, matrix, fullRange, stripRows, true);
}

bool ConverterForEncoder(const FrameStrips& strips, AVFrame& frame, int matrix, bool fullRange,
                         int stripRows) {
    return Convert(strips, frame, matrix, fullRange, stripRows, false);
}

}  // namespace mvs::cli
