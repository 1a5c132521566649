#pragma once
// The gradients that stay the same from frame to frame (built-in maps and
// image files), made once per text and size and shared by every instance
// in the process: MLT makes an instance per render thread, and each would
// otherwise draw or read the same map. Guarded by one lock; safe from any
// thread.

#include <cstdint>
#include <memory>
#include <string>

#include "hostsim/Image.h"

namespace mvs::frei0r {

// The map or image file `text` names, as an 8-bit host image of width ×
// height, the way `morvenshutter sequence --depth 8` makes it. Throws
// std::exception with a one-line reason for an unknown map, a bad map
// parameter, or a file that cannot be read.
std::shared_ptr<const hostsim::Image> SharedGradient(const std::string& text, std::int32_t width,
                                                     std::int32_t height);

// Drops every shared gradient; instances keep those they still hold.
void ForgetSharedGradients();

// Writes "morvenshutter (frei0r): message" on stderr, the first time the
// process meets that message only: an editor renders a bad setting on every
// frame of every thread.
void ReportOnce(const std::string& message);

}  // namespace mvs::frei0r
