#pragma once
// The tool's pictures copied into the image library's, so that the tests
// can check them with the library's own functions (cli/GeneralPictures.h
// copies them back).

#include <OpenImageIO/imagebuf.h>

#include "cli/GeneralPictures.h"
#include "cli/Picture.h"

namespace mvs::cli::test {

// A copy of the picture in the library's form, alpha last when it has four channels.
inline OIIO::ImageBuf ImageOf(const cli::Picture& picture) {
    OIIO::ImageBuf image;
    image.copy(Wrapped(picture));
    return image;
}

}  // namespace mvs::cli::test
