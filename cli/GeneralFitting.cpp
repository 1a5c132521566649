// Pictures resampled by the general image library.

#include <OpenImageIO/imagebufalgo.h>

#include "cli/Compositing.h"
#include "cli/GeneralParts.h"
#include "cli/GeneralPictures.h"
#include "cli/LibraryMessages.h"
#include "cli/PictureMath.h"

namespace mvs::cli {

Picture general::Fitted(const Picture& rgba, int width, int height, FitMode mode) {
    const Picture premultipliedPicture = Premultiplied(rgba);
    const OIIO::ImageBuf premultiplied = Wrapped(premultipliedPicture);
    const OIIO::ROI size(0, width, 0, height, 0, 1, 0, 4);
    OIIO::ImageBuf result;
    bool ok = false;
    if (mode == FitMode::Stretch) {
        ok = OIIO::ImageBufAlgo::resize(result, premultiplied, "", 0.0f, size);
    } else {
        // Fill covers the frame: it matches the side that leaves no border.
        const bool wider =
            static_cast<double>(rgba.Width()) * height > static_cast<double>(width) * rgba.Height();
        const char* fillMode = mode == FitMode::Fit ? "letterbox" : wider ? "height" : "width";
        OIIO::ImageBuf placed;
        // fit() leaves only the covered part as pixels, offset inside the
        // frame; cropping to the frame fills the rest with transparency and
        // cuts what fill lets overhang.
        CheckResult(OIIO::ImageBufAlgo::fit(placed, premultiplied, "", 0.0f, fillMode, false, size),
                    placed, "fitting the image");
        ok = OIIO::ImageBufAlgo::crop(result, placed, size);
    }
    CheckResult(ok, result, "fitting the image");
    Picture fitted = PictureOf(result);
    Unpremultiply(fitted);
    return fitted;
}

}  // namespace mvs::cli
