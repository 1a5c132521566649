// A built-in map as an image, apart from its drawing: the drawing needs no
// image library, so a plug-in that draws maps inside an editor loads none.

#include "cli/Maps.h"
#include "cli/Pixels.h"

namespace mvs::cli {

Picture DrawMap(const std::string& text, int width, int height, int threads) {
    const MapPixels pixels = DrawMapPixels(text, width, height, threads);
    Picture image = Allocated(RgbaSpec(width, height, ChannelType::UInt16), false);
    std::uint16_t* rgba = image.At<std::uint16_t>(0, 0);
    for (std::size_t i = 0; i < pixels.rgb.size(); i += 3, rgba += 4) {
        rgba[0] = pixels.rgb[i];
        rgba[1] = pixels.rgb[i + 1];
        rgba[2] = pixels.rgb[i + 2];
        rgba[3] = 65535;
    }
    return image;
}

}  // namespace mvs::cli
