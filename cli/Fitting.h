#pragma once
// Pictures of another size brought to the layer's.

#include <OpenImageIO/imagebuf.h>

#include "cli/Jobs.h"

namespace mvs::cli {

// rgba brought to width × height (FLOAT, straight alpha), resampled with
// premultiplied alpha; `fit` and `fill` keep the aspect ratio, centred, with
// transparent borders.
OIIO::ImageBuf Fitted(const OIIO::ImageBuf& rgba, int width, int height, FitMode mode);

const char* FitModeName(FitMode mode);

}  // namespace mvs::cli
