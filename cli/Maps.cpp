/*
 * Holds the table of built-in maps, reads texts such as "clock:start=90,ccw" against it and draws
 * them as 16-bit R, G, B. Parse fills in the defaults and throws UsageFailure for what it refuses;
 * the kind's shape then turns the parameters and the geometry into a Value, which DrawMapPixels
 * calls for each pixel. Noise and the colour wheel have no shape: NoiseAt gives the one and
 * DrawMapPixels computes the other itself. Bands of rows are drawn on several threads into one
 * buffer, so a pixel's value must depend on nothing but its place and the parameters.
 */
#include "cli/Maps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/Jobs.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A map's parameters by name; flags (cw, ccw) have the value 1.
using Parameters = std::map<std::string, double>;

struct Geometry {
    int width, height;
    double cx, cy;  // the centre, in pixels
};

// Value 0..1 of the pixel whose centre is (x, y), measured from the
// geometry's centre.
using Value = std::function<double(double x, double y)>;
// A map's value of each pixel, made once for its parameters and geometry:
// what every pixel shares is worked out then, not at every pixel (the
// parameters found by name, an angle's sine and cosine).
using Shape = std::function<Value(const Parameters&, const Geometry&)>;

// How a map is drawn follows from these two fields: colour set means the wheel, a shape means a
// grey value from that function, and neither means noise. A new entry with neither would be drawn
// by NoiseAt and would need "scale" and "seed" among its defaults.
struct MapKind : BuiltInMap {
    Shape shape;
    bool colour = false;
};

// A direction across the frame, its angle clockwise on screen from
// left-to-right, and half the frame's extent along it.
struct Direction {
    double dx, dy, extent;
};

Direction Toward(double angleDegrees, const Geometry& g) {
    const double a = angleDegrees * kPi / 180.0;
    const double dx = std::cos(a), dy = std::sin(a);
    // Half the frame's shadow on the direction, so the two farthest corners land on 0 and 1. At 0
    // degrees it is half the width; at 45 degrees a 1920x1080 frame gives 678.8 + 381.8 = 1060.7.
    return {dx, dy, 0.5 * g.width * std::fabs(dx) + 0.5 * g.height * std::fabs(dy)};
}

// Where along the direction the pixel lies, 0 at one edge of the frame and
// 1 at the opposite one.
double Along(const Direction& d, const Geometry& g, double x, double y) {
    // The range 0..1 relies on the centre being the middle of the frame, which holds for linear
    // and blinds as they take no cx or cy.
    return 0.5 + 0.5 * ((x - g.cx) * d.dx + (y - g.cy) * d.dy) / d.extent;
}

// Clockwise angle of the pixel around the centre from 12 o'clock, 0..1.
double Turn(const Geometry& g, double x, double y) {
    // The arguments are swapped from the usual y, x order, which puts zero at the top and makes
    // the angle grow clockwise: a pixel straight right of the centre gives 0.25, one straight left
    // gives -0.25 and then 0.75.
    const double turn = std::atan2(x - g.cx, g.cy - y) / (2.0 * kPi);
    return turn < 0.0 ? turn + 1.0 : turn;
}

// Rounds down rather than towards zero, so a negative value wraps as well: -0.25 becomes 0.75.
double Fraction(double v) {
    return v - std::floor(v);
}

// Built at the first call and constant from then on, so the pointers KindNamed hands out stay
// valid. The order here is also the order of the list, the syntax text and the sheet.
const std::vector<MapKind>& Kinds() {
    static const std::vector<MapKind> kinds = {
        {{"linear",
          "linear:angle=DEG",
          {{"angle", 0.0}},
          {},
          "edge to edge, ANGLE degrees clockwise from left to right"},
         [](const Parameters& p, const Geometry& g) -> Value {
             return [d = Toward(p.at("angle"), g), g](double x, double y) {
                 return Along(d, g, x, y);
             };
         }},
        {{"radial",
          "radial[:cx=,cy=]",
          {{"cx", 0.5}, {"cy", 0.5}},
          {},
          "outwards from the centre CX, CY (fractions of the width and height)"},
         [](const Parameters&, const Geometry& g) -> Value {
             return [g](double x, double y) {
                 return RadialDistance(x, y, g.cx, g.cy, static_cast<double>(g.width),
                                       static_cast<double>(g.height));
             };
         }},
        {{"clock",
          "clock:start=DEG[,cw|ccw]",
          {{"start", 0.0}},
          {"cw", "ccw"},
          "a hand sweeping round the centre from START degrees after 12 o'clock, clockwise or "
          "counter-clockwise"},
         [](const Parameters& p, const Geometry& g) -> Value {
             return
                 [start = p.at("start") / 360.0, ccw = p.count("ccw") != 0, g](double x, double y) {
                     // With start=90 the hand begins at 0.25, so a pixel at 12 o'clock gets 0 -
                     // 0.25, which wraps to 0.75.
                     const double turn = Fraction(Turn(g, x, y) - start);
                     // The second Fraction keeps the starting line first: its turn of 0 would
                     // otherwise become 1 and go last.
                     return ccw ? Fraction(1.0 - turn) : turn;
                 };
         }},
        {{"diamond", "diamond", {}, {}, "outwards from the centre as a diamond"},
         [](const Parameters&, const Geometry& g) -> Value {
             return [g](double x, double y) {
                 // The middle of each edge gets 0.5 and the corners 1. Dividing by the centre
                 // works because this map takes no cx or cy that could make it zero.
                 return 0.5 * (std::fabs(x - g.cx) / g.cx + std::fabs(y - g.cy) / g.cy);
             };
         }},
        {{"box", "box", {}, {}, "outwards from the centre as a rectangle of the frame's shape"},
         [](const Parameters&, const Geometry& g) -> Value {
             return [g](double x, double y) {
                 // The larger of the two distances decides, so all four edges of the frame reach 1
                 // together.
                 return std::max(std::fabs(x - g.cx) / g.cx, std::fabs(y - g.cy) / g.cy);
             };
         }},
        {{"blinds",
          "blinds:count=N,angle=DEG",
          {{"count", 8.0}, {"angle", 0.0}},
          {},
          "COUNT bands, each swept edge to edge at ANGLE at once"},
         [](const Parameters& p, const Geometry& g) -> Value {
             return [d = Toward(p.at("angle"), g), count = p.at("count"), g](double x, double y) {
                 // With 8 bands a pixel 0.3 of the way along gives 2.4, so it lies 0.4 into the
                 // third band. A count that is not whole leaves the last band cut short.
                 return Fraction(Along(d, g, x, y) * count);
             };
         }},
        {{"checker",
          "checker:size=PX",
          {{"size", 64.0}},
          {},
          "squares of SIZE pixels, every other one first, each swept left to right"},
         [](const Parameters& p, const Geometry&) -> Value {
             return [size = p.at("size")](double x, double y) {
                 // Every other square goes in the first half of the wipe,
                 // each one swept left to right.
                 const double column = std::floor(x / size), row = std::floor(y / size);
                 // With squares of 64, the pixel centre (100.5, 10.5) is in column 1, row 0; the
                 // odd sum makes it late, and its value is 0.5 + 0.5 * 0.57 = 0.785.
                 const bool late = std::fmod(column + row, 2.0) != 0.0;
                 return (late ? 0.5 : 0.0) + 0.5 * (x / size - column);
             };
         }},
        {{"noise",
          "noise:scale=PX,seed=N",
          {{"scale", 64.0}, {"seed", 1.0}},
          {},
          "smooth noise of blobs about SCALE pixels across, the same for a SEED"},
         nullptr},
        {{"wheel",
          "wheel",
          {},
          {},
          "a colour wheel round the centre: orders by hue (--property hue)"},
         nullptr,
         true},
    };
    return kinds;
}

// Names must match exactly, case included; null tells the caller that the text names no map.
const MapKind* KindNamed(const std::string& name) {
    for (const MapKind& kind : Kinds()) {
        if (name == kind.name) {
            return &kind;
        }
    }
    return nullptr;
}

std::vector<std::string> KindNames() {
    std::vector<std::string> names;
    for (const MapKind& kind : Kinds()) {
        names.emplace_back(kind.name);
    }
    return names;
}

// Beyond these a map's arithmetic loses every bit of the pixel's place
// (a sine of 1e308 degrees, a square of 1e-320 pixels) or overflows the
// noise's integers, and the map comes out flat.
struct ParameterRange {
    const char* key;
    double least, most;
    const char* unit;
};
constexpr ParameterRange kRanges[] = {
    {"angle", -360.0, 360.0, "degrees"},  {"start", -360.0, 360.0, "degrees"},
    {"cx", -100.0, 100.0, "widths"},      {"cy", -100.0, 100.0, "heights"},
    {"count", 0.01, 100000.0, "repeats"}, {"size", 0.01, 1000000.0, "pixels"},
    {"scale", 0.01, 1000000.0, "pixels"},
};

std::string RangeOf(const std::string& key) {
    for (const ParameterRange& range : kRanges) {
        if (key == range.key) {
            return Format("{} must be {}..{} {}", key, range.least, range.most, range.unit);
        }
    }
    // Reached by keys without a row in kRanges, such as seed, whose limits Parse checks itself.
    return Format("{} must be a finite number", key);
}

struct ParsedMap {
    const MapKind* kind;
    Parameters parameters;
};

// Reads NAME[:ITEM,...] into a kind and a full set of parameters, or throws UsageFailure. When a
// key is repeated the last value stands.
ParsedMap Parse(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const MapKind* kind = KindNamed(name);
    if (!kind) {
        throw UsageFailure(
            Format("'{}' is not a built-in map{}", name, DidYouMean(name, KindNames())));
    }
    ParsedMap parsed{kind, {}};
    // The defaults go in first, so the shapes can look up their values with at() whatever the text
    // leaves out.
    for (const auto& [key, value] : kind->defaults) {
        parsed.parameters[key] = value;
    }
    if (colon == std::string::npos) {
        return parsed;
    }
    std::vector<std::string> accepted;
    for (const auto& [key, value] : kind->defaults) {
        accepted.emplace_back(key);
    }
    for (const char* flag : kind->flags) {
        accepted.emplace_back(flag);
    }
    for (std::string_view item : Split(std::string_view(text).substr(colon + 1), ',')) {
        // "key:value" is "key=value" for hosts that read '=' as their own
        // syntax (MLT takes "angle=30" for a keyframe).
        const std::size_t equals = item.find_first_of("=:");
        const std::string key(item.substr(0, equals));
        const bool isFlag =
            std::find_if(kind->flags.begin(), kind->flags.end(),
                         [&key](const char* flag) { return key == flag; }) != kind->flags.end();
        const bool isValue = kind->defaults.end() !=
                             std::find_if(kind->defaults.begin(), kind->defaults.end(),
                                          [&key](const auto& entry) { return key == entry.first; });
        // cw and ccw exclude each other, so each erases the other and the last one written wins.
        // This treats whatever flag is not cw as ccw, so a third flag would need its own handling.
        if (isFlag && equals == std::string_view::npos) {
            parsed.parameters.erase(key == "cw" ? "ccw" : "cw");
            parsed.parameters[key] = 1.0;
            continue;
        }
        double value = 0;
        // Tested ahead of the general refusal below, so that an infinite value for a known key is
        // answered with the range and not with a list of parameter names.
        if (isValue && equals != std::string_view::npos &&
            ParseAnyNumber(item.substr(equals + 1), value) && !std::isfinite(value)) {
            throw UsageFailure(Format("map {}: {} = {} is not a finite number; {}", kind->name, key,
                                      item.substr(equals + 1), RangeOf(key)));
        }
        // A flag given a value ("cw=1") and a parameter given none ("angle") both end here, as
        // does an unknown key.
        if (!isValue || equals == std::string_view::npos ||
            !ParseNumber(item.substr(equals + 1), value)) {
            std::string list;
            for (const std::string& name2 : accepted) {
                list += (list.empty() ? "" : ", ") + name2;
            }
            throw UsageFailure(
                Format("map {}: '{}' is not one of its parameters ({}) with a "
                       "number{}",
                       kind->name, item, list.empty() ? "none" : list, DidYouMean(key, accepted)));
        }
        parsed.parameters[key] = value;
    }
    // Runs before the range check, so that 0 or a negative number gets the plainer message.
    // Written as "not greater" so that a NaN is refused too.
    auto positive = [&](const char* key) {
        if (parsed.parameters.count(key) != 0 && !(parsed.parameters[key] > 0.0)) {
            throw UsageFailure(Format("map {}: {} must be more than 0", kind->name, key));
        }
    };
    positive("count");
    positive("size");
    positive("scale");
    // Looks at every parameter the map holds, whether typed or a default, so a new default must
    // lie within its range.
    for (const ParameterRange& range : kRanges) {
        const auto found = parsed.parameters.find(range.key);
        if (found != parsed.parameters.end() &&
            !(found->second >= range.least && found->second <= range.most)) {
            throw UsageFailure(Format("map {}: {} = {} is out of range; {}", kind->name, range.key,
                                      found->second, RangeOf(range.key)));
        }
    }
    if (parsed.parameters.count("seed") != 0) {
        const double seed = parsed.parameters["seed"];
        // DrawMapPixels casts the seed to 32 bits unsigned, which is defined only for values that
        // fit; a fraction would be cut off silently and give the same noise as its whole part.
        if (seed < 0 || seed > 4294967295.0 || seed != std::floor(seed)) {
            throw UsageFailure(
                Format("map {}: seed must be a whole number 0..4294967295", kind->name));
        }
    }
    return parsed;
}

std::uint16_t ToChannel(double v) {
    // The clamp keeps values that rounding pushes just past either end from wrapping round in 16
    // bits; 0.5 becomes 32768.
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// A 32-bit integer hash of a lattice point (a few rounds of multiply and
// xor-shift): the same bits on every machine.
std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    // Unsigned arithmetic wraps by definition, which the multiplications count on. The seed enters
    // first, then x, then y with a round between them, so (1, 2) and (2, 1) go different ways.
    // Changing a constant or a shift changes the picture an existing seed gives.
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    return h ^ (h >> 16);
}

// smoothstep of a 16-bit fraction, as a 16-bit fraction.
std::int64_t Smooth(std::int64_t f) {
    // For f up to 65535 the product stays below 2^48, well within 64 bits. Half way in, 32768
    // gives 2^30 * 2^17 >> 32 = 32768 again, and 65535 gives 65535, so the result never reaches a
    // whole step.
    return (f * f * (3 * 65536 - 2 * f)) >> 32;
}

}  // namespace

// Blends the hashes of the four lattice points around the pixel, in integers throughout so that no
// machine's floating point can alter the picture. The scale must be at least 1, as it is divided
// by.
std::uint16_t NoiseAt(std::int64_t x, std::int64_t y, std::int64_t scale, std::uint32_t seed) {
    // The pixel's centre in lattice units, 16.16.
    const std::int64_t px = ((2 * x + 1) << 16) / (2 * scale);
    // Doubling both sides expresses the half pixel without a fraction: at scale 64, pixel 0 gives
    // 65536 / 128 = 512, which is 0.5 / 64 of a lattice unit.
    const std::int64_t py = ((2 * y + 1) << 16) / (2 * scale);
    const std::int64_t ix = px >> 16, iy = py >> 16;
    const std::int64_t fx = Smooth(px & 0xFFFF), fy = Smooth(py & 0xFFFF);
    // The upper 16 bits of the hash, so a corner's value already has the range of a channel.
    auto corner = [&](std::int64_t dx, std::int64_t dy) {
        return static_cast<std::int64_t>(Hash(ix + dx, iy + dy, seed) >> 16);
    };
    const std::int64_t top = corner(0, 0) * (65536 - fx) + corner(1, 0) * fx;
    const std::int64_t bottom = corner(0, 1) * (65536 - fx) + corner(1, 1) * fx;
    // Each pair of weights adds up to 65536, so after both blends the value carries 32 bits of
    // fraction; adding 2^31 before the shift rounds to the nearest.
    const std::int64_t value = (top * (65536 - fy) + bottom * fy + (std::int64_t{1} << 31)) >> 32;
    return static_cast<std::uint16_t>(std::min<std::int64_t>(value, 65535));
}

std::vector<BuiltInMap> BuiltInMaps() {
    // Copies only the BuiltInMap part of each entry, leaving out how the map is drawn.
    return {Kinds().begin(), Kinds().end()};
}

std::string BuiltInMapSyntax() {
    std::string syntax;
    for (const MapKind& kind : Kinds()) {
        syntax += (syntax.empty() ? "" : ", ") + std::string(kind.syntax);
    }
    return syntax;
}

bool IsBuiltInMap(const std::string& text) {
    // Looks only at the name before the colon, so "linear:nonsense=1" counts as a map and it is
    // left to Parse to refuse its parameters.
    return KindNamed(text.substr(0, text.find(':'))) != nullptr;
}

// A map's name wins over a file of the same name, as the disk is not looked at for it. Text that
// is neither a map nor close to one passes without complaint.
void CheckMapSyntax(const std::string& text) {
    if (IsBuiltInMap(text)) {
        Parse(text);
        return;
    }
    // A slip of a map's name that is not a file either.
    std::error_code error;
    const std::string name = text.substr(0, text.find(':'));
    // A dot or slash marks the text as a path even if nothing is there. The error code keeps
    // exists() from throwing, and a failed lookup counts as no file.
    if (name.find_first_of("./") != std::string::npos || std::filesystem::exists(text, error)) {
        return;
    }
    const std::string hint = DidYouMean(name, KindNames());
    if (!hint.empty()) {
        throw UsageFailure(Format("'{}' is neither a file nor a built-in map{}", text, hint));
    }
}

MapPixels DrawMapPixels(const std::string& text, int width, int height, int threads) {
    const ParsedMap parsed = Parse(text);
    const Parameters& p = parsed.parameters;
    // The centre is the middle of the frame unless the map has cx and cy, which are fractions:
    // cx=0.25 in a frame 1920 wide becomes 480.
    Geometry g{width, height, 0.5 * width, 0.5 * height};
    if (p.count("cx") != 0) {
        g.cx = p.at("cx") * width;
    }
    if (p.count("cy") != 0) {
        g.cy = p.at("cy") * height;
    }
    MapPixels pixels{width, height,
                     std::vector<std::uint16_t>(static_cast<std::size_t>(width) *
                                                static_cast<std::size_t>(height) * 3)};
    const bool noise = !parsed.kind->colour && !parsed.kind->shape;
    // Scales below a half are allowed and round to 0, so they are raised to 1 before NoiseAt
    // divides by them.
    const std::int64_t scale = noise ? std::max<std::int64_t>(1, std::llround(p.at("scale"))) : 1;
    const auto seed = noise ? static_cast<std::uint32_t>(p.at("seed")) : 0u;
    // One Value serves all the threads at once, so a shape must return a function that changes
    // nothing it holds; those in the table capture copies and only read them.
    const Value value = parsed.kind->shape ? parsed.kind->shape(p, g) : Value();
    // Each pixel is its own: bands of rows drawn side by side give the same
    // values as one pass.
    const auto band = [&](int top, int end) {
        // Worked out from the first row, so each band writes to its own stretch of the buffer and
        // needs no lock.
        std::size_t i = static_cast<std::size_t>(top) * static_cast<std::size_t>(width) * 3;
        for (int y = top; y < end; ++y) {
            for (int x = 0; x < width; ++x, i += 3) {
                const double px = x + 0.5, py = y + 0.5;
                if (parsed.kind->colour) {
                    // Hue by the clock's turn, saturation out from the centre.
                    const double hue = Turn(g, px, py) * 6.0;
                    // Reaches full colour on the largest circle that fits in the frame and stays
                    // there out to the corners.
                    const double saturation =
                        std::min(1.0, std::hypot(px - g.cx, py - g.cy) / std::min(g.cx, g.cy));
                    const double sector = std::floor(hue), f = hue - sector;
                    const double lo = 1.0 - saturation, falling = 1.0 - saturation * f,
                                 rising = 1.0 - saturation * (1.0 - f);
                    // A row for each sixth of the turn. At 3 o'clock on that circle the turn is
                    // 0.25 and hue 1.5, so sector 1 with f = 0.5 gives falling, 1, lo = 0.5, 1, 0.
                    const double rgb[6][3] = {{1, rising, lo},  {falling, 1, lo}, {lo, 1, rising},
                                              {lo, falling, 1}, {rising, lo, 1},  {1, lo, falling}};
                    // The remainder keeps a full turn, a hue of exactly 6, inside the table as
                    // sector 0.
                    const auto s = static_cast<std::size_t>(sector) % 6;
                    for (std::size_t c = 0; c < 3; ++c) {
                        pixels.rgb[i + c] = ToChannel(rgb[s][c]);
                    }
                    continue;
                }
                const std::uint16_t v =
                    value ? ToChannel(value(px, py)) : NoiseAt(x, y, scale, seed);
                pixels.rgb[i] = pixels.rgb[i + 1] = pixels.rgb[i + 2] = v;
            }
        }
    };
    // A band is worth a thread from a few hundred thousand pixels on.
    constexpr std::int64_t kBandPixels = 1 << 18;
    const auto pixelCount = static_cast<std::int64_t>(width) * height;
    // A 1920x1080 map has 2073600 / 262144 = 7 bands if that many threads are allowed. The height
    // caps the count so that no band is empty, and a thread count of 0, which hardware_concurrency
    // may return, is taken as 1.
    const int bands = static_cast<int>(std::clamp<std::int64_t>(
        std::min<std::int64_t>(pixelCount / kBandPixels, height), 1, std::max(1, threads)));
    // Bands no thread could be started for are drawn here, after the first.
    int given = 1;
    std::vector<std::jthread> drawers;
    try {
        for (; given < bands; ++given) {
            // Each band ends on the very expression the next one starts with, so rounding leaves
            // no row out and draws none twice: 1080 rows in 7 bands put rows 154 to 307 in band 1.
            drawers.emplace_back(band, height * given / bands, height * (given + 1) / bands);
        }
    } catch (const std::system_error&) {
    }
    band(0, height / bands);
    // Empty when every thread started, since given then equals bands. If the third of those 7
    // bands' threads fails to start, given stays 3 and rows 462 to 1079 are drawn here.
    band(height * given / bands, height);
    return pixels;
}

}  // namespace mvs::cli
