#pragma once
// Pictures the tool makes itself: the demo's test card and gradient map,
// and contact sheets that tile frames over a checkerboard.

#include <string>
#include <vector>

#include <OpenImageIO/imagebuf.h>

namespace mvs::cli {

// A photo-like test card: sky and ground, a sun, colour bars and a grey
// ramp. R, G, B, A in UINT16, opaque.
OIIO::ImageBuf TestCard(int width, int height);

// The same scene by night: the picture the demo wipes to.
OIIO::ImageBuf NightCard(int width, int height);

// A radial map, dark in the middle, with a little seeded noise so the wipe
// edge has texture. R, G, B, A in UINT16, opaque, grey.
OIIO::ImageBuf RadialGradient(int width, int height);

// One frame of a contact sheet: a picture (straight R, G, B, A) and its caption.
struct SheetFrame {
    OIIO::ImageBuf picture;
    std::string caption;
};

// The frames in reading order, `columns` to a row, each scaled to
// thumbWidth and composited over a checkerboard so transparency shows.
// Opaque R, G, B in UINT8. A caption is drawn when a font is available.
OIIO::ImageBuf ContactSheet(const std::vector<SheetFrame>& frames, int columns, int thumbWidth);

}  // namespace mvs::cli
