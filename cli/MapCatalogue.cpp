#include "cli/MapCatalogue.h"

#include <algorithm>

#include <OpenImageIO/imagebufalgo.h>

#include "cli/BitmapFont.h"
#include "cli/Maps.h"
#include "cli/Pixels.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr float kBackground[4] = {0.18f, 0.18f, 0.18f, 1.0f};
constexpr float kInk[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
std::string Parameters(const BuiltInMap& map) {
    std::string text;
    for (const auto& [key, value] : map.defaults) {
        text.append(text.empty() ? "" : ",").append(Format("{}={}", key, value));
    }
    std::string flags;
    for (const char* flag : map.flags) {
        flags.append(flags.empty() ? "" : "|").append(flag);
    }
    if (!flags.empty()) {
        text.append(text.empty() ? "[" : ",[").append(flags).append("]");
    }
    return text.empty() ? "-" : text;
}

}  // namespace

std::string MapList() {
    const std::vector<BuiltInMap> maps = BuiltInMaps();
    std::size_t nameWidth = 0, parameterWidth = 0;
    for (const BuiltInMap& map : maps) {
        nameWidth = std::max(nameWidth, std::string(map.name).size());
        parameterWidth = std::max(parameterWidth, Parameters(map).size());
    }
    std::string list = Format(
        "{}, each for --gradient NAME[:KEY=VALUE,...] or 'morvenshutter map NAME'; "
        "the parameters at their defaults:\n",
        Counted(maps.size(), "built-in map"));
    for (const BuiltInMap& map : maps) {
        list += Format("  {:<{}}  {:<{}}  {}\n", map.name, nameWidth, Parameters(map),
                       parameterWidth, map.meaning);
    }
    return list;
}

SheetLayout::SheetLayout(int width, int height)
    : tileWidth(width),
      tileHeight(height),
      gap(std::max(2, std::min(width, height) / 16)),
      maps(static_cast<int>(BuiltInMaps().size())) {
    int longest = 0;
    for (const BuiltInMap& map : BuiltInMaps()) {
        longest = std::max(longest, TextWidth(map.name));
    }
    // Letters about a sixth of the tile high, narrow enough for the longest name.
    scale = std::clamp(std::min(height / (6 * kGlyphHeight), width / longest), 1, 64);
    label = kGlyphHeight * scale + gap;
}

std::int64_t SheetLayout::Width() const {
    return std::int64_t{maps} * (tileWidth + gap) + gap;
}

std::int64_t SheetLayout::Height() const {
    return std::int64_t{gap} + tileHeight + gap / 2 + label;
}

OIIO::ImageBuf DrawMapSheet(const SheetLayout& layout) {
    OIIO::ImageSpec header(static_cast<int>(layout.Width()), static_cast<int>(layout.Height()), 4,
                           OIIO::TypeDesc::UINT16);
    header.alpha_channel = 3;
    OIIO::ImageBuf sheet = Allocated(header, OIIO::InitializePixels::No);
    OIIO::ImageBufAlgo::fill(sheet, kBackground);
    const std::vector<BuiltInMap> maps = BuiltInMaps();
    for (int i = 0; i < layout.maps; ++i) {
        const OIIO::ImageBuf tile =
            DrawMap(maps[static_cast<std::size_t>(i)].name, layout.tileWidth, layout.tileHeight);
        OIIO::ImageBufAlgo::paste(sheet, layout.TileX(i), layout.TileY(), 0, 0, tile);
        const std::string name = maps[static_cast<std::size_t>(i)].name;
        const int textWidth = TextWidth(name) * layout.scale;
        // A name wider than its tile is cut at the tile's edges, not drawn into the next.
        const OIIO::ROI under(layout.TileX(i), layout.TileX(i) + layout.tileWidth, layout.LabelY(),
                              static_cast<int>(layout.Height()));
        DrawText(sheet, name, layout.TileX(i) + (layout.tileWidth - textWidth) / 2, layout.LabelY(),
                 layout.scale, kInk, under);
    }
    return sheet;
}

}  // namespace mvs::cli
