/*
 * Builds the text list of the built-in maps and works out the geometry of the sheet that shows
 * them side by side. MapList goes over the table twice, first to measure the columns and then to
 * write the rows, so that they line up. SheetLayout settles gap, letter scale and label height
 * once in its constructor, and its other methods derive positions and sizes from those.
 */
#include "cli/MapCatalogue.h"

#include <algorithm>

#include "cli/BitmapFont.h"
#include "cli/Maps.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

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
    // A map without parameters, such as diamond, still fills its column; clock gives
    // "start=0,[cw|ccw]".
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

// Tiles of 320x180 get a gap of 180 / 16 = 11 pixels.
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
    // The gap included here becomes the margin under the letters.
    label = kGlyphHeight * scale + gap;
}

std::int64_t SheetLayout::Width() const {
    // The product is taken in 64 bits because a row of wide tiles can pass the range of int.
    return std::int64_t{maps} * (tileWidth + gap) + gap;
}

std::int64_t SheetLayout::Height() const {
    return std::int64_t{gap} + tileHeight + gap / 2 + label;
}

}  // namespace mvs::cli
