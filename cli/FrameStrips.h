#pragma once
// A frame on its way to a sink, handed over a strip of rows at a time so
// that no sink needs the whole frame held in the file's form as well.

#include <algorithm>
#include <cstddef>
#include <functional>

#include "cli/Picture.h"

namespace mvs::cli {

// Rows [top, end) of a picture, each call's a picture of its own (or a
// view of one kept alive by the function), asked for in order from the top.
using PictureRows = std::function<Picture(int top, int end)>;

struct FrameStrips {
    // Width, height and channels of the frame (R, G, B, A, or R, G, B once
    // flattened) in the render's type: UInt8 or UInt16.
    PictureShape header;
    // Rows [top, end) in any type (floats after an over in floats), each
    // strip a picture of its own; asked for in order from the top.
    std::function<Picture(int top, int end)> rows;
};

// Rows converted at a time for a row `rowBytes` long: about a megabyte,
// enough to keep the library's calls few, small next to a frame.
inline int StripRows(std::size_t rowBytes) {
    constexpr std::size_t kStripBytes = std::size_t{1} << 20;
    return static_cast<int>(
        std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(rowBytes, 1)));
}

}  // namespace mvs::cli
