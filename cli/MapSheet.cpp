// The sheet of the built-in maps: each drawn as the map command draws it,
// its name under it in the built-in font.

#include "cli/BitmapFont.h"
#include "cli/MapCatalogue.h"
#include "cli/Maps.h"
#include "cli/PictureMath.h"
#include "cli/Pixels.h"

namespace mvs::cli {
namespace {

constexpr float kBackground[4] = {0.18f, 0.18f, 0.18f, 1.0f};
constexpr float kInk[4] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

Picture DrawMapSheet(const SheetLayout& layout) {
    Picture sheet = Allocated(RgbaSpec(static_cast<int>(layout.Width()),
                                       static_cast<int>(layout.Height()), ChannelType::UInt16),
                              false);
    Fill(sheet, kBackground);
    const std::vector<BuiltInMap> maps = BuiltInMaps();
    for (int i = 0; i < layout.maps; ++i) {
        const Picture tile =
            DrawMap(maps[static_cast<std::size_t>(i)].name, layout.tileWidth, layout.tileHeight);
        Paste(sheet, layout.TileX(i), layout.TileY(), tile);
        const std::string name = maps[static_cast<std::size_t>(i)].name;
        const int textWidth = TextWidth(name) * layout.scale;
        // A name wider than its tile is cut at the tile's edges, not drawn into the next.
        const TextClip under{layout.TileX(i), layout.TileX(i) + layout.tileWidth, layout.LabelY(),
                             static_cast<int>(layout.Height())};
        DrawText(sheet, name, layout.TileX(i) + (layout.tileWidth - textWidth) / 2, layout.LabelY(),
                 layout.scale, kInk, under);
    }
    return sheet;
}

}  // namespace mvs::cli
