#pragma once
// Image files through OpenImageIO: reading into a canonical R, G, B, A
// buffer with straight alpha, writing atomically, and the size and
// compositing operations the renderer applies between files and renders.

#include <string>

#include <OpenImageIO/imagebuf.h>

#include "cli/Options.h"

namespace mvs::cli {

// A file's pixels as R, G, B, A with alpha straight, as stored. The type is
// UINT8 or UINT16 for such files and FLOAT for all others. Grey fills R, G
// and B; a file without alpha gets alpha = max.
struct LoadedImage {
    OIIO::ImageBuf rgba;
    bool deepFile = false;  // more than 8 bits per channel
};

// Throws Failure naming the file when it is missing, unreadable or not an
// image OpenImageIO knows.
LoadedImage LoadImage(const std::string& path);
// Reads only the header.
bool FileIsDeep(const std::string& path);

// Throws Failure unless the directory of path exists and the extension
// names a format OpenImageIO can write.
void CheckWritable(const std::string& path);

// Writes rgba (straight alpha) with the given channel type, under a
// temporary name in the same directory that is renamed into place once the
// file is complete. Formats without alpha get R, G, B only.
void SaveImage(const OIIO::ImageBuf& rgba, const std::string& path, OIIO::TypeDesc type);

// rgba brought to width × height (FLOAT, straight alpha), resampled with
// premultiplied alpha; `fit` and `fill` keep the aspect ratio, centred, with
// transparent borders.
OIIO::ImageBuf Fitted(const OIIO::ImageBuf& rgba, int width, int height, FitMode mode);

// Straight-alpha foreground over a background of the same size; FLOAT,
// straight alpha.
OIIO::ImageBuf Over(const OIIO::ImageBuf& foreground, const OIIO::ImageBuf& background);

const char* FitModeName(FitMode mode);

}  // namespace mvs::cli
