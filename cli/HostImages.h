#pragma once
// Row-by-row conversions between R, G, B, A buffers of UINT8 or UINT16 and
// the host's images, for whole movie frames. Each follows the channel rules
// of Pixels.h value for value; ToHost and FromHost remain the reference for
// every other type, and the tests hold these to them.

#include <optional>

#include <OpenImageIO/imagebuf.h>

#include "hostsim/Host.h"

namespace mvs::cli {

// Nothing when rgba is not four channels of UINT8 or UINT16 in local memory.
std::optional<hostsim::Image> ToHostByRows(const OIIO::ImageBuf& rgba, bool deep);

// The host image as R, G, B, A in UINT8 (8-bit) or UINT16 (16-bit, 0..65535).
OIIO::ImageBuf FromHostByRows(const hostsim::Image& image);
// Rows [top, end) of it, the same way.
OIIO::ImageBuf FromHostByRows(const hostsim::Image& image, std::int32_t top, std::int32_t end);

}  // namespace mvs::cli
