#pragma once
// The built-in maps shown to the user: listed with their parameters and
// defaults, and drawn side by side with their names, from the same table
// the map parser reads (BuiltInMaps()).

#include <cstdint>
#include <string>

#include "cli/Picture.h"

namespace mvs::cli {

// One line a map: its name, parameters with their defaults, flags, and the
// order it wipes in.
std::string MapList();

// Where the sheet puts each map of tiles of tileWidth × tileHeight: a gap
// around every tile and its name in a strip under it.
struct SheetLayout {
    int tileWidth = 0, tileHeight = 0, gap = 0, scale = 1, label = 0;
    int maps = 0;

    SheetLayout(int width, int height);
    std::int64_t Width() const;
    std::int64_t Height() const;
    int TileX(int map) const { return gap + map * (tileWidth + gap); }
    int TileY() const { return gap; }
    int LabelY() const { return gap + tileHeight + gap / 2; }
};

// The sheet as an opaque R, G, B, A image in UInt16, every tile the map
// as DrawMap gives it at the tile's size.
Picture DrawMapSheet(const SheetLayout& layout);

}  // namespace mvs::cli
