#pragma once
// Pictures of another size brought to the layer's, by the general image
// library (loaded for it).

#include "cli/Jobs.h"
#include "cli/Picture.h"

namespace mvs::cli {

// rgba brought to width × height (Float, straight alpha), resampled with
// premultiplied alpha; `fit` and `fill` keep the aspect ratio, centred, with
// transparent borders.
Picture Fitted(const Picture& rgba, int width, int height, FitMode mode);

const char* FitModeName(FitMode mode);

}  // namespace mvs::cli
