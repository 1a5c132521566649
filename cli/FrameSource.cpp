/*
 * Brings an input's picture to the size and form a frame wants. Sized passes a matching picture
 * through and fits any other, and HostFormOf runs it before converting. The default RowsAt cuts
 * strips from what PictureAt returns, so sizing is left to that call.
 */
#include "cli/FrameSource.h"

#include <iostream>

#include "cli/Fitting.h"
#include "cli/HostImages.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {

bool FrameSource::Fits(int width, int height, const FrameWant& want) {
    return (want.width == 0 && want.height == 0) || (width == want.width && height == want.height);
}

std::shared_ptr<const Picture> FrameSource::Sized(std::shared_ptr<const Picture> picture,
                                                  std::int32_t frame, const FrameWant& want) {
    const PictureShape& header = picture->Shape();
    if (Fits(header.width, header.height, want)) {
        return picture;
    }
    // exchange returns the old value, so when several threads get here at once just one prints.
    if (!told_.exchange(true)) {
        std::cerr << Format("morvenshutter: {} {} is {}x{}, fitted to the layer's {}x{} ({})\n",
                            role_, NameAt(frame), header.width, header.height, want.width,
                            want.height, FitModeName(want.fit));
    }
    return std::make_shared<const Picture>(Fitted(*picture, want.width, want.height, want.fit));
}

PictureRows FrameSource::RowsAt(std::int32_t frame, const FrameWant& want) {
    // The picture is fetched now, not at the first strip, and the lambda's share keeps it alive
    // between strips.
    return
        [picture = PictureAt(frame, want)](int top, int end) { return RowsOf(*picture, top, end); };
}

hostsim::Image FrameSource::HostFormOf(std::shared_ptr<const Picture> picture, std::int32_t frame,
                                       const FrameWant& want) {
    const std::shared_ptr<const Picture> sized = Sized(std::move(picture), frame, want);
    // An empty result means no conversion by rows, so ToHost takes the picture instead.
    std::optional<hostsim::Image> byRows = ToHostByRows(*sized, want.deep);
    return byRows ? std::move(*byRows) : ToHost(*sized, want.deep);
}

}  // namespace mvs::cli
