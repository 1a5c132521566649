#pragma once
// The tool's pictures copied to and from the image library's, so that the
// tests can make and check them with the library's own functions.

#include <OpenImageIO/imagebuf.h>

#include "cli/Picture.h"

namespace mvs::cli::test {

inline OIIO::TypeDesc TypeDescFor(ChannelType type) {
    return type == ChannelType::UInt8    ? OIIO::TypeDesc::UINT8
           : type == ChannelType::UInt16 ? OIIO::TypeDesc::UINT16
                                         : OIIO::TypeDesc::FLOAT;
}

inline ChannelType ChannelTypeFor(OIIO::TypeDesc type) {
    return type == OIIO::TypeDesc::UINT8    ? ChannelType::UInt8
           : type == OIIO::TypeDesc::UINT16 ? ChannelType::UInt16
                                            : ChannelType::Float;
}

// A copy of the picture in the library's form, alpha last when it has four channels.
inline OIIO::ImageBuf ImageOf(const cli::Picture& picture) {
    OIIO::ImageSpec header(picture.Width(), picture.Height(), picture.Channels(),
                           TypeDescFor(picture.Type()));
    if (picture.Channels() == 4) {
        header.alpha_channel = 3;
    }
    OIIO::ImageBuf image(header);
    image.set_pixels(OIIO::ROI::All(), header.format, picture.Row(0), OIIO::AutoStride,
                     picture.Stride());
    return image;
}

// A copy of the image as a picture, in its own type when the tool keeps
// that type, else in floats.
inline cli::Picture PictureFrom(const OIIO::ImageBuf& image) {
    const OIIO::ImageSpec& header = image.spec();
    cli::Picture picture(
        {header.width, header.height, header.nchannels, ChannelTypeFor(header.format)});
    image.get_pixels(OIIO::ROI::All(), TypeDescFor(picture.Type()), picture.Row(0),
                     OIIO::AutoStride, picture.Stride());
    return picture;
}

}  // namespace mvs::cli::test
