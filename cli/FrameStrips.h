#pragma once
// A frame on its way to a sink, handed over a strip of rows at a time so
// that no sink needs the whole frame held in the file's form as well.

#include <algorithm>
#include <cstddef>
#include <functional>

#include <OpenImageIO/imagebuf.h>

namespace mvs::cli {

struct FrameStrips {
    // Width, height and channels of the frame (R, G, B, A, or R, G, B once
    // flattened) in the render's type: UINT8 or UINT16.
    OIIO::ImageSpec header;
    // Rows [top, end) in any type the image library converts from (floats
    // after an over in floats); asked for in order from the top.
    std::function<OIIO::ImageBuf(int top, int end)> rows;
};

// Rows converted at a time for a row `rowBytes` long: about a megabyte,
// enough to keep the library's calls few, small next to a frame.
inline int StripRows(std::size_t rowBytes) {
    constexpr std::size_t kStripBytes = std::size_t{1} << 20;
    return static_cast<int>(
        std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(rowBytes, 1)));
}

}  // namespace mvs::cli
