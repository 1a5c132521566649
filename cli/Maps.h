#pragma once
// Built-in wipe maps: each a pure function of its parameters and the size,
// so a map is the same on every machine and at every run. Grey maps carry
// the order in R = G = B; the colour wheel orders by hue.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/Picture.h"

namespace mvs::cli {

// A built-in map as the options document it.
struct BuiltInMap {
    const char* name;
    const char* syntax;                                    // "clock:start=DEG[,cw|ccw]"
    std::vector<std::pair<const char*, double>> defaults;  // every parameter it takes
    std::vector<const char*> flags;                        // parameters without a value
    const char* meaning;                                   // the order it wipes in, for `maps`
};

// Every built-in map, in the order the help lists them.
std::vector<BuiltInMap> BuiltInMaps();

// "linear:angle=DEG, radial[:cx=,cy=], ..." for help texts.
std::string BuiltInMapSyntax();

// Whether text names a built-in map (with or without parameters) rather
// than a file.
bool IsBuiltInMap(const std::string& text);

// Throws UsageFailure for a map with a parameter it does not take or a
// value it cannot use, and for a name that is a slip of a map's name and
// not a file. Anything else passes.
void CheckMapSyntax(const std::string& text);

// R, G, B per pixel, 0..65535, rows top to bottom.
struct MapPixels {
    int width = 0, height = 0;
    std::vector<std::uint16_t> rgb;

    std::uint16_t At(int x, int y, int c = 0) const {
        return rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                       3 +
                   static_cast<std::size_t>(c)];
    }
};

// Drawn by `threads` threads at most (the calling one among them).
MapPixels DrawMapPixels(const std::string& text, int width, int height, int threads = 1);

// The map as an opaque R, G, B, A image in UInt16.
Picture DrawMap(const std::string& text, int width, int height, int threads = 1);

// How far the point (x, y) lies from the centre (cx, cy) of a width ×
// height frame: 0 there, 1 at the farthest corner. The radial map draws it
// in double; the demo's map in float, the precision its pixels were made in.
template <class Real>
Real RadialDistance(Real x, Real y, Real cx, Real cy, Real width, Real height) {
    const Real far = std::hypot(std::max(cx, width - cx), std::max(cy, height - cy));
    return std::hypot(x - cx, y - cy) / far;
}

// The smooth noise map's value at a pixel: integer arithmetic only.
std::uint16_t NoiseAt(std::int64_t x, std::int64_t y, std::int64_t scale, std::uint32_t seed);

}  // namespace mvs::cli
