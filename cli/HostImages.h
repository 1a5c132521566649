#pragma once
// Row-by-row conversions between R, G, B, A pictures of UInt8 or UInt16 and
// the host's images, for whole movie frames. Each follows the channel rules
// of Pixels.h value for value; ToHost and FromHost remain the reference for
// every other type, and the tests hold these to them.

#include <optional>

#include "cli/Picture.h"

#include "hostsim/Host.h"

namespace mvs::cli {

// Nothing when rgba is not four channels of UInt8 or UInt16.
std::optional<hostsim::Image> ToHostByRows(const Picture& rgba, bool deep);

// The host image as R, G, B, A in UInt8 (8-bit) or UInt16 (16-bit, 0..65535).
Picture FromHostByRows(const hostsim::Image& image);
// Rows [top, end) of it, the same way.
Picture FromHostByRows(const hostsim::Image& image, std::int32_t top, std::int32_t end);

}  // namespace mvs::cli
