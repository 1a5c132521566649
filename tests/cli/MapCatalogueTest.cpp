// The maps command through the real binary: the list gives every built-in
// map with each parameter at its default, and the sheet draws each map
// exactly as the map command does, its name under it.

#include <gtest/gtest.h>

#include "cli/MapCatalogue.h"
#include "cli/Maps.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

// Both tests walk BuiltInMaps, so a map added to that table is checked without a change here. The
// list test runs the tool once and searches its text for each map's line. The sheet test draws one
// sheet, then draws every map alone at the tile's size and compares the two pixel by pixel.
// SheetLayout tells where each tile and label lies, so the sheet's size is checked against it
// before any pixel is read.
class MapCatalogue : public SucceedingRuns {};

TEST_F(MapCatalogue, ListsEveryMapWithItsDefaultsAndFlags) {
    const ToolRun run = Tool({"maps"});
    for (const BuiltInMap& map : BuiltInMaps()) {
        std::string line;
        for (std::size_t at = 0; at < run.out.size();) {
            const std::size_t end = run.out.find('\n', at);
            const std::string candidate = run.out.substr(at, end - at);
            // A prefix test: rfind from position 0 can match only at the start. The space after
            // the name keeps a map from matching the line of another whose name merely begins the
            // same way.
            if (candidate.rfind(Format("  {} ", map.name), 0) == 0) {
                line = candidate;
            }
            // A last line without a newline ends the loop here. Adding 1 to npos would wrap to 0
            // and start the text again without end.
            at = end == std::string::npos ? run.out.size() : end + 1;
        }
        ASSERT_FALSE(line.empty()) << map.name << " missing from:\n" << run.out;
        for (const auto& [key, value] : map.defaults) {
            EXPECT_NE(line.find(Format("{}={}", key, value)), std::string::npos) << line;
        }
        for (const char* flag : map.flags) {
            EXPECT_NE(line.find(flag), std::string::npos) << line;
        }
        EXPECT_NE(line.find(map.meaning), std::string::npos) << line;
    }
}

// The tile size must be what the option asks for. With no option, 192 and 108 hold the tool to its
// default.
struct SheetCase {
    const char* name;
    std::vector<std::string> size;  // the --size option, or none for the default
    int tileWidth, tileHeight;
};

class MapSheet : public MapCatalogue, public testing::WithParamInterface<SheetCase> {};

TEST_P(MapSheet, DrawsEachMapAsTheMapCommandDoesWithItsName) {
    const SheetCase& c = GetParam();
    std::vector<std::string> args = {"maps", "--sheet", dir / "sheet.png"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    Tool(args);
    const Picture sheet = Read(dir / "sheet.png");
    const SheetLayout layout(c.tileWidth, c.tileHeight);
    ASSERT_EQ(sheet.width, layout.Width());
    ASSERT_EQ(sheet.height, layout.Height());
    // The label check below takes 65535 for white, which holds only in 16 bits.
    ASSERT_EQ(sheet.type, OIIO::TypeDesc::UINT16);
    std::vector<std::vector<double>> labels;
    for (int i = 0; i < layout.maps; ++i) {
        // Tile i must hold map i of the table, so the order of the sheet is checked too.
        const std::string name = BuiltInMaps()[static_cast<std::size_t>(i)].name;
        const std::string alone = dir / (name + ".png");
        Tool({"map", name, "--size", Format("{}x{}", c.tileWidth, c.tileHeight), "--out", alone});
        const Picture map = Read(alone);
        for (int y = 0; y < c.tileHeight; ++y) {
            for (int x = 0; x < c.tileWidth; ++x) {
                for (int channel = 0; channel < 4; ++channel) {
                    // ASSERT stops at the first wrong value. A default tile has 192 x 108 x 4 =
                    // 82944 of them, and a shifted tile could report nearly all.
                    ASSERT_EQ(sheet.At(layout.TileX(i) + x, layout.TileY() + y, channel),
                              map.At(x, y, channel))
                        << name << " at " << x << "," << y;
                }
            }
        }
        // The name: white letters in the strip under the tile, no two alike.
        std::vector<double> label;
        int ink = 0;
        for (int y = layout.LabelY(); y < sheet.height; ++y) {
            for (int x = layout.TileX(i); x < layout.TileX(i) + c.tileWidth; ++x) {
                label.push_back(sheet.At(x, y, 0));
                // Only the first channel is read, and only full white counts, so a strip with no
                // more than faint grey fails.
                ink += sheet.At(x, y, 0) == 65535 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 0) << name;
        // All labels cover the same width and height, so two are equal only when their pixels are.
        // This catches a name drawn twice, or two cut short to the same letters.
        for (const std::vector<double>& other : labels) {
            EXPECT_NE(label, other) << name;
        }
        labels.push_back(label);
    }
}

// The small and tall tiles leave far less width for a name than the default, 40 and 30 pixels
// against 192.
INSTANTIATE_TEST_SUITE_P(Sizes, MapSheet,
                         testing::Values(SheetCase{"Default", {}, 192, 108},
                                         SheetCase{"Small", {"--size", "40x24"}, 40, 24},
                                         SheetCase{"Tall", {"--size", "30x90"}, 30, 90}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
