#pragma once
// The tool's pictures handed to the general image library and back, for
// the few things only it does (resampling, the drawn demo pictures).

#include <OpenImageIO/imagebuf.h>

#include "cli/ImageFormats.h"
#include "cli/Picture.h"

namespace mvs::cli {

OIIO::TypeDesc TypeDescOf(ChannelType type);
// UInt8 or UInt16 when every channel is stored so, else Float.
ChannelType ChannelTypeOf(const OIIO::ImageSpec& header);

// Where red, green, blue and alpha are among the header's channels, into
// layout's: a grey file names one channel for all three, and a file of
// two or four channels without an alpha channel named has it last.
void FindChannels(const OIIO::ImageSpec& header, FileLayout& layout);

// The picture's header as the library writes it: R, G, B and A named,
// alpha last when there are four channels (or two).
OIIO::ImageSpec OiioHeaderOf(const PictureShape& shape);

// An image over the picture's own pixels (no copy): the picture must
// outlive it and must not be written through it unless it is the caller's.
OIIO::ImageBuf Wrapped(const Picture& picture);

// The image's pixels copied into a picture of its size and channels, in
// the type ChannelTypeOf gives (converted by the library when it differs).
Picture PictureOf(const OIIO::ImageBuf& image);

}  // namespace mvs::cli
