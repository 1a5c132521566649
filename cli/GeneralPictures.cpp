/*
 * Converts between the tool's pictures and the image library's headers and buffers. Wrapped lends
 * a picture's memory to the library, described by OiioHeaderOf, while PictureOf copies a library
 * image into a newly allocated picture. Both rely on the same pair of type mappings, in which
 * whatever is not 8-bit or 16-bit unsigned becomes float. FindChannels works on a header alone and
 * touches no pixels.
 */
#include "cli/GeneralPictures.h"

#include <algorithm>

#include "cli/Jobs.h"
#include "cli/LibraryLogs.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {

OIIO::TypeDesc TypeDescOf(ChannelType type) {
    switch (type) {
        case ChannelType::UInt8:
            return OIIO::TypeDesc::UINT8;
        case ChannelType::UInt16:
            return OIIO::TypeDesc::UINT16;
        case ChannelType::Float:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

ChannelType ChannelTypeOf(const OIIO::ImageSpec& header) {
    // channelformats is filled only when channels differ in type, so mixed files fall through to
    // Float.
    if (header.channelformats.empty() && header.format == OIIO::TypeDesc::UINT8) {
        return ChannelType::UInt8;
    }
    if (header.channelformats.empty() && header.format == OIIO::TypeDesc::UINT16) {
        return ChannelType::UInt16;
    }
    return ChannelType::Float;
}

OIIO::ImageSpec OiioHeaderOf(const PictureShape& shape) {
    OIIO::ImageSpec header(shape.width, shape.height, shape.channels, TypeDescOf(shape.type));
    if (shape.channels >= 3) {
        header.channelnames = {"R", "G", "B"};
        if (shape.channels == 4) {
            header.channelnames.emplace_back("A");
            header.alpha_channel = 3;
        }
    }
    return header;
}

OIIO::ImageBuf Wrapped(const Picture& picture) {
    // The library's constructor wants a mutable pointer, hence the cast. Passing the stride keeps
    // rows correct when they are spaced wider than their pixels.
    return OIIO::ImageBuf(OiioHeaderOf(picture.Shape()), const_cast<std::byte*>(picture.Row(0)),
                          static_cast<OIIO::stride_t>(picture.Shape().PixelBytes()),
                          picture.Stride());
}

void FindChannels(const OIIO::ImageSpec& header, FileLayout& layout) {
    const int count = header.nchannels;
    int alpha = header.alpha_channel;
    if (alpha < 0 && (count == 2 || count == 4)) {
        alpha = count - 1;
    }
    layout.alpha = alpha;
    layout.red = layout.green = layout.blue = 0;  // grey: one channel for all three
    // Colour needs three channels besides alpha: four with alpha last leave three, but two leave
    // one, which stays grey.
    if (count - (alpha >= 0 ? 1 : 0) >= 3) {
        // channelindex gives -1 for an absent name, so unnamed colours fall back to positions 0, 1
        // and 2.
        layout.red = std::max(header.channelindex("R"), 0);
        layout.green = header.channelindex("G") >= 0 ? header.channelindex("G") : 1;
        layout.blue = header.channelindex("B") >= 0 ? header.channelindex("B") : 2;
    }
}

Picture PictureOf(const OIIO::ImageBuf& image) {
    const OIIO::ImageSpec& header = image.spec();
    Picture picture =
        Allocated({header.width, header.height, header.nchannels, ChannelTypeOf(header)}, false);
    // An image's origin need not be zero: with x 10 and width 100 the region runs from 10 up to,
    // not including, 110.
    const OIIO::ROI all(header.x, header.x + header.width, header.y, header.y + header.height,
                        header.z, header.z + 1, 0, header.nchannels);
    if (!image.get_pixels(all, TypeDescOf(picture.Type()), picture.Row(0), OIIO::AutoStride,
                          picture.Stride())) {
        throw Failure(Format("copying a picture failed: {}", OneLine(image.geterror())));
    }
    return picture;
}

}  // namespace mvs::cli
