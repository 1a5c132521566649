#pragma once
// Pictures the tool makes itself: the demo's test card and gradient map,
// and contact sheets that tile frames over a checkerboard. Drawn by the
// general image library (loaded for them).

#include <string>
#include <vector>

#include "cli/Picture.h"

namespace mvs::cli {

// A photo-like test card: sky and ground, a sun, colour bars and a grey
// ramp. R, G, B, A in UInt16, opaque.
Picture TestCard(int width, int height);

// The same scene by night: the picture the demo wipes to.
Picture NightCard(int width, int height);

// A radial map, dark in the middle, with a little seeded noise so the wipe
// edge has texture. R, G, B, A in UInt16, opaque, grey.
Picture RadialGradient(int width, int height);

// One frame of a contact sheet: a picture (straight R, G, B, A) and its caption.
struct SheetFrame {
    Picture picture;
    std::string caption;
};

// The frames in reading order, `columns` to a row, each scaled to
// thumbWidth and composited over a checkerboard so transparency shows.
// Opaque R, G, B in UInt8. A caption is drawn when a font is available.
Picture ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth);

}  // namespace mvs::cli
