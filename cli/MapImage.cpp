// A built-in map as an image, apart from its drawing: the drawing needs no
// image library, so a plug-in that draws maps inside an editor loads none.

#include "cli/Maps.h"
#include "cli/Pixels.h"

namespace mvs::cli {

OIIO::ImageBuf DrawMap(const std::string& text, int width, int height) {
    const MapPixels pixels = DrawMapPixels(text, width, height);
    std::vector<std::uint16_t> rgba(pixels.rgb.size() / 3 * 4);
    for (std::size_t i = 0, o = 0; i < pixels.rgb.size(); i += 3, o += 4) {
        rgba[o] = pixels.rgb[i];
        rgba[o + 1] = pixels.rgb[i + 1];
        rgba[o + 2] = pixels.rgb[i + 2];
        rgba[o + 3] = 65535;
    }
    OIIO::ImageBuf image = Allocated(RgbaSpec(width, height, OIIO::TypeDesc::UINT16));
    image.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT16, rgba.data());
    return image;
}

}  // namespace mvs::cli
