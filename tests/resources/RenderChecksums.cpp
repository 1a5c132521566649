// Renders a fixed set of frames through the real module file and prints the
// record of what came out: one checksum line per frame, and every row of a
// few tiny frames, so a failure shows which pixel moved. The committed
// record (tests/resources/golden/renders.txt) is the contract of the pixels;
// both the Linux and the Windows build are held to it.
//
//   render_checksums [--module FILE]               print the record
//   render_checksums [--module FILE] --check FILE  compare with a record
//   render_checksums [--module FILE] --write FILE  replace a record
//
// --through-interface renders each frame through the effect's interface for
// front ends instead of driving the stand-in by hand: the same record.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effect/Controls.h"
#include "effect/Properties.h"
#include "hostsim/Host.h"
#include "hostsim/LoadedEffect.h"

namespace {

using hostsim::Host;
using hostsim::Image;

constexpr Fixed kOne = 0x10000;

Fixed FromDouble(double value) {
    return static_cast<Fixed>(value * kOne);
}

// A cheap integer hash, so every channel (and every measure of it) varies
// irregularly over the picture.
std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// Smooth gradients with hashed noise on top: a real wipe edge plus enough
// variety that each property orders the pixels differently.
// With steps, channels sit on a coarse grid (multiples of 4096 in 16 bits,
// of 51 in 8), so many measures land exactly on the ends of a window whose
// ends are such multiples too: that is where the window's strict
// comparisons show.
Image Picture(std::int32_t width, std::int32_t height, bool deep, std::uint32_t seed,
              std::int32_t padding = 0, bool steps = false) {
    Image image(width, height, deep, padding);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t h = Mix(seed ^ static_cast<std::uint32_t>(y * 4099 + x));
            const auto channel = [&](int which, std::uint32_t ramp) {
                const std::uint32_t noise = (h >> (8 * which)) & 0x3Fu;
                return (ramp + noise) % 256u;
            };
            const std::uint32_t xs = static_cast<std::uint32_t>(x * 255 / std::max(width - 1, 1));
            const std::uint32_t ys = static_cast<std::uint32_t>(y * 255 / std::max(height - 1, 1));
            const std::uint32_t a = 160u + channel(0, 0) % 96u;
            const std::uint32_t r = channel(1, xs);
            const std::uint32_t g = channel(2, ys);
            const std::uint32_t b = channel(3, 255u - (xs + ys) / 2u);
            if (deep) {
                // Spread 0..255 onto 0..32768, with the low bits hashed too.
                const auto wide = [&](std::uint32_t v, int which) {
                    const std::uint32_t w =
                        std::min<std::uint32_t>(32768u, v * 128u + ((h >> which) & 0x7Fu));
                    return static_cast<std::uint16_t>(steps ? (w + 2048u) / 4096u * 4096u : w);
                };
                image.At16(x, y) = Pixel16{wide(a, 1), wide(r, 5), wide(g, 9), wide(b, 13)};
            } else {
                const auto narrow = [&](std::uint32_t v) {
                    return static_cast<std::uint8_t>(steps ? (v + 25u) / 51u * 51u : v);
                };
                image.At8(x, y) = Pixel8{narrow(a), narrow(r), narrow(g), narrow(b)};
            }
        }
    }
    return image;
}

// FNV-1a over the size and every channel, little-endian.
std::uint64_t Checksum(const Image& image) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash ^= (value >> (8 * i)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    };
    add(static_cast<std::uint32_t>(image.Width()), 4);
    add(static_cast<std::uint32_t>(image.Height()), 4);
    for (std::uint16_t channel : image.Channels()) {
        add(channel, 2);
    }
    return hash;
}

enum class Layer { Self, None, Other };

// What one fixed render sets. Defaults are the host's defaults, except for a
// small frame with padded input rows.
struct Case {
    std::string name;
    bool deep = false;
    std::int32_t property = mvs::PropertyLuminance;
    Fixed completion = 0;
    Fixed softness = 0;
    double blur = 0;
    bool invert = false;
    bool autoSoftness = false;  // completion keyed 0 -> 100 % over frames 0..8, rendered at 3
    Layer layer = Layer::Self;
    Ratio downsampleX{1, 1};
    Ratio downsampleY{1, 1};
    Ratio pixelAspect{1, 1};
    std::int32_t width = 53;
    std::int32_t height = 31;
    bool steps = false;  // channels on a coarse grid (see Picture)
    bool rows = false;   // record every row of the frame, not only its checksum
};

constexpr Fixed kHalf = 0x8000;
constexpr Fixed kQuarter = 0x4000;

std::vector<Case> Cases() {
    using namespace mvs;
    std::vector<Case> cases = {
        {.name = "luminance8_default_softness", .completion = FromDouble(0.4), .softness = 0x1999},
        {.name = "luminance16_default_softness",
         .deep = true,
         .completion = FromDouble(0.4),
         .softness = 0x1999},
        {.name = "red8_hard", .property = PropertyRed, .completion = FromDouble(0.5)},
        {.name = "green16_hard",
         .deep = true,
         .property = PropertyGreen,
         .completion = FromDouble(0.5)},
        {.name = "blue8_soft_inverted",
         .property = PropertyBlue,
         .completion = FromDouble(0.35),
         .softness = FromDouble(0.3),
         .invert = true},
        {.name = "alpha16_soft",
         .deep = true,
         .property = PropertyAlpha,
         .completion = FromDouble(0.6),
         .softness = FromDouble(0.2)},
        {.name = "lightness8_blur",
         .property = PropertyLightness,
         .completion = FromDouble(0.45),
         .softness = FromDouble(0.1),
         .blur = 3.5},
        {.name = "hue16_blur_inverted",
         .deep = true,
         .property = PropertyHue,
         .completion = FromDouble(0.3),
         .softness = FromDouble(0.25),
         .blur = 7.25,
         .invert = true},
        {.name = "saturation8_blur_wide",
         .property = PropertySaturation,
         .completion = FromDouble(0.55),
         .softness = FromDouble(0.05),
         .blur = 20.0},
        {.name = "luminance16_auto_softness",
         .deep = true,
         .softness = FromDouble(0.1),
         .autoSoftness = true},
        {.name = "hue8_gradient_layer",
         .property = PropertyHue,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.15),
         .layer = Layer::Other},
        {.name = "lightness16_blur_reduced_scale",
         .deep = true,
         .property = PropertyLightness,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.2),
         .blur = 6.0,
         .downsampleX = {1, 2},
         .downsampleY = {1, 2},
         .pixelAspect = {2, 1}},
        {.name = "luminance8_blur_wide_frame",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 2.5,
         .width = 613,
         .height = 9},
        {.name = "red16_blur_wide_frame_inverted",
         .deep = true,
         .property = PropertyRed,
         .completion = FromDouble(0.4),
         .softness = FromDouble(0.3),
         .blur = 40.0,
         .invert = true,
         .width = 613,
         .height = 9},
    };

    // Every measure in both depths, through each of the three ways a kernel
    // finds its value: the gradient layer's pixel (the effect's own layer,
    // copied into the output), the input pixel (no layer), the blurred field.
    static const char* const kNames[] = {"red",       "green",     "blue", "alpha",
                                         "luminance", "lightness", "hue",  "saturation"};
    for (std::int32_t property = PropertyRed; property <= PropertySaturation; ++property) {
        const std::string name = kNames[property - PropertyRed];
        // The pictures' alpha runs from about 0.63 up: the wipe must be there.
        const double shift = property == PropertyAlpha ? 0.3 : 0.0;
        for (const bool deep : {false, true}) {
            const std::string depth = deep ? "16" : "8";
            cases.push_back({.name = name + depth + "_world",
                             .deep = deep,
                             .property = property,
                             .completion = FromDouble(0.45 + shift),
                             .softness = FromDouble(0.15)});
            cases.push_back({.name = name + depth + "_input",
                             .deep = deep,
                             .property = property,
                             .completion = FromDouble(0.55 + shift),
                             .softness = FromDouble(0.2),
                             .layer = Layer::None});
            cases.push_back({.name = name + depth + "_field",
                             .deep = deep,
                             .property = property,
                             .completion = FromDouble(0.5 + shift),
                             .softness = FromDouble(0.1),
                             .blur = 1.5,
                             .layer = Layer::Other});
        }
    }

    const std::vector<Case> more = {
        // The window's ends: measures exactly at lo and at hi (both 0.5 for a
        // hard edge; 0.375 and 0.625 for softness 0.25 at completion 0.5).
        {.name = "red16_steps_hard_at_edge",
         .deep = true,
         .property = PropertyRed,
         .completion = kHalf,
         .layer = Layer::Other,
         .steps = true},
        {.name = "red16_steps_soft_at_ends",
         .deep = true,
         .property = PropertyRed,
         .completion = kHalf,
         .softness = kQuarter,
         .layer = Layer::Other,
         .steps = true},
        {.name = "green16_steps_soft_inverted",
         .deep = true,
         .property = PropertyGreen,
         .completion = kHalf,
         .softness = kQuarter,
         .invert = true,
         .layer = Layer::Other,
         .steps = true},
        {.name = "blue16_steps_input_at_ends",
         .deep = true,
         .property = PropertyBlue,
         .completion = kHalf,
         .softness = kQuarter,
         .layer = Layer::None,
         .steps = true},
        {.name = "saturation8_steps_soft",
         .property = PropertySaturation,
         .completion = FromDouble(0.3),
         .softness = FromDouble(0.4),
         .layer = Layer::Other,
         .steps = true},

        // The soft band from none to the whole range.
        {.name = "luminance8_soft_half", .completion = FromDouble(0.5), .softness = kHalf},
        {.name = "luminance16_soft_full",
         .deep = true,
         .completion = FromDouble(0.7),
         .softness = 0x10000},
        {.name = "lightness8_soft_tiny",
         .property = PropertyLightness,
         .completion = FromDouble(0.5),
         .softness = 7},
        {.name = "luminance8_completion_raw7", .completion = 7, .softness = 0x1999},
        {.name = "luminance16_completion_near_full",
         .deep = true,
         .completion = 0xFFFF,
         .softness = 0x1999},

        // Automatic softness, with and without blur and inversion.
        {.name = "luminance8_auto_softness", .completion = 0, .softness = 0, .autoSoftness = true},
        {.name = "hue16_auto_softness_blur_inverted",
         .deep = true,
         .property = PropertyHue,
         .softness = FromDouble(0.05),
         .blur = 4.0,
         .invert = true,
         .autoSoftness = true},

        // The blur at several radii, on a frame with both edges and interior,
        // on long rows, on long columns, and past the radius cap.
        {.name = "luminance8_blur_r0.5",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 0.5,
         .width = 120,
         .height = 90},
        {.name = "luminance8_blur_r1",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 1.0,
         .width = 120,
         .height = 90},
        {.name = "luminance16_blur_r2.5",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 2.5,
         .width = 120,
         .height = 90},
        {.name = "luminance16_blur_r10",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 10.0,
         .width = 120,
         .height = 90},
        {.name = "luminance8_blur_r25",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.05),
         .blur = 25.0,
         .width = 120,
         .height = 90},
        {.name = "luminance16_blur_r100",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.05),
         .blur = 100.0,
         .width = 120,
         .height = 90},
        {.name = "lightness8_blur_tall_frame",
         .property = PropertyLightness,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 2.5,
         .width = 9,
         .height = 613},
        {.name = "green16_blur_tall_frame_inverted",
         .deep = true,
         .property = PropertyGreen,
         .completion = FromDouble(0.4),
         .softness = FromDouble(0.2),
         .blur = 40.0,
         .invert = true,
         .width = 9,
         .height = 613},
        {.name = "luminance8_blur_large_frame",
         .completion = FromDouble(0.45),
         .softness = FromDouble(0.05),
         .blur = 12.0,
         .width = 331,
         .height = 257},
        {.name = "hue16_blur_large_frame",
         .deep = true,
         .property = PropertyHue,
         .completion = FromDouble(0.6),
         .softness = FromDouble(0.1),
         .blur = 3.0,
         .width = 331,
         .height = 257},
        // Rows longer than the cap of 1000, blurred with 2000 asked; the
        // widest band grades every small change of the field.
        {.name = "luminance16_blur_capped_radius",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = 0x10000,
         .blur = 100.0,
         .pixelAspect = {1, 20},
         .width = 1500,
         .height = 3},
        {.name = "luminance16_blur_line_of_one",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.2),
         .blur = 5.0,
         .width = 1,
         .height = 40},

        // Render scale: downsampling and pixel aspect, each on its own.
        {.name = "luminance8_blur_downsampled",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 9.0,
         .downsampleX = {1, 2},
         .downsampleY = {1, 3},
         .width = 120,
         .height = 90},
        {.name = "luminance16_blur_pixel_aspect",
         .deep = true,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 9.0,
         .pixelAspect = {4, 3},
         .width = 120,
         .height = 90},
        {.name = "luminance8_blur_upsampled_columns",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.1),
         .blur = 2.0,
         .downsampleY = {3, 1},
         .width = 60,
         .height = 70},

        // Tiny frames recorded row by row.
        {.name = "red16_steps_tiny",
         .deep = true,
         .property = PropertyRed,
         .completion = kHalf,
         .softness = kQuarter,
         .layer = Layer::Other,
         .width = 8,
         .height = 5,
         .steps = true,
         .rows = true},
        {.name = "luminance8_soft_tiny",
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.3),
         .width = 8,
         .height = 5,
         .rows = true},
        {.name = "hue8_blur_tiny",
         .property = PropertyHue,
         .completion = FromDouble(0.5),
         .softness = FromDouble(0.2),
         .blur = 1.0,
         .width = 8,
         .height = 5,
         .rows = true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// The case's layer and gradient, and an output for it.
struct Pictures {
    Image input, gradient, output;

    explicit Pictures(const Case& c)
        : input(Picture(c.width, c.height, c.deep, 1, c.deep ? 6 : 3, c.steps)),
          gradient(Picture(c.width, c.height, c.deep, 2, 0, c.steps)),
          output(c.width, c.height, c.deep) {}

    hostsim::LayerChoice Layer(const Case& c) const {
        return c.layer == Layer::Other  ? hostsim::LayerChoice::Of(gradient)
               : c.layer == Layer::None ? hostsim::LayerChoice::None()
                                        : hostsim::LayerChoice::Self();
    }
};

void Expect(ErrorCode err, const Case& c) {
    if (err != ErrNone) {
        throw hostsim::Error(c.name + ": render failed with code " + std::to_string(err));
    }
}

// Completion keyed 0 -> 100 % over frames 0..8, the frame at 3.
const std::vector<hostsim::Key> kAutoSoftnessKeys = {{0, 24, 0}, {8, 24, kOne}};
constexpr std::int32_t kAutoSoftnessTime = 3;

// The stand-in driven by hand, as the host drives the module.
Image Render(const hostsim::Module& module, const Case& c) {
    Host host(module);
    if (host.Register() != ErrNone || host.SetupParams() != ErrNone) {
        throw hostsim::Error("registration or parameter setup failed");
    }
    host.SetThreads(3);
    host.SetValue(mvs::ParamCompletion, c.completion);
    host.SetValue(mvs::ParamBorderSoftness, c.softness);
    host.SetValue(mvs::ParamProperty, c.property);
    host.SetValue(mvs::ParamBlur, FromDouble(c.blur));
    host.SetValue(mvs::ParamInverse, c.invert ? 1 : 0);

    hostsim::CallSettings settings;
    if (c.autoSoftness) {
        host.SetValue(mvs::ParamAutoSoftness, 1);
        host.SetKeys(mvs::ParamCompletion, kAutoSoftnessKeys);
        settings.time = kAutoSoftnessTime;
    }
    settings.downsampleX = c.downsampleX;
    settings.downsampleY = c.downsampleY;
    settings.pixelAspect = c.pixelAspect;
    Pictures pictures(c);
    host.SetLayer(mvs::ParamLayer, pictures.Layer(c));
    Expect(host.Render(settings, pictures.input, pictures.output), c);
    return std::move(pictures.output);
}

// The same frame through the effect's interface for front ends.
Image RenderThroughInterface(const hostsim::Module& module, const Case& c) {
    hostsim::LoadedEffect effect(module.Path(), 3);
    effect.Apply({.completion = c.completion,
                  .softness = c.softness,
                  .blur = FromDouble(c.blur),
                  .property = c.property,
                  .autoSoftness = c.autoSoftness,
                  .invert = c.invert});
    Pictures pictures(c);
    hostsim::Frame frame{.layer = &pictures.input,
                         .gradient = pictures.Layer(c),
                         .downsampleX = c.downsampleX,
                         .downsampleY = c.downsampleY,
                         .pixelAspect = c.pixelAspect};
    if (c.autoSoftness) {
        effect.SetCompletion({kAutoSoftnessKeys});
        frame.time = kAutoSoftnessTime;
    }
    Expect(effect.Render(frame, pictures.output), c);
    return std::move(pictures.output);
}

std::string Hex(std::uint64_t value, int digits) {
    std::ostringstream out;
    out << std::hex << std::setw(digits) << std::setfill('0') << value;
    return out.str();
}

// The record as (key, value) lines in the order they are printed: a key is a
// case's name, or its name and ".row" y for a recorded row (A R G B of each
// pixel in hex, 8-bit channels in 2 digits, 16-bit in 4).
std::vector<std::pair<std::string, std::string>> Record(const hostsim::Module& module,
                                                        bool throughInterface) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const Case& c : Cases()) {
        const Image output =
            throughInterface ? RenderThroughInterface(module, c) : Render(module, c);
        lines.emplace_back(c.name, Hex(Checksum(output), 16));
        if (!c.rows) {
            continue;
        }
        const std::vector<std::uint16_t> channels = output.Channels();
        const std::size_t perRow = static_cast<std::size_t>(c.width) * 4u;
        for (std::int32_t y = 0; y < c.height; ++y) {
            std::string row;
            for (std::size_t i = 0; i < perRow; ++i) {
                if (i % 4u == 0 && i > 0) {
                    row.push_back(' ');
                }
                row.append(Hex(channels[static_cast<std::size_t>(y) * perRow + i], c.deep ? 4 : 2));
            }
            lines.emplace_back(c.name + ".row" + std::to_string(y), row);
        }
    }
    return lines;
}

constexpr const char* kPreamble =
    "# The pixels the module renders: one checksum per fixed render, and every row of a few tiny\n"
    "# ones. Compared in every build by the test render_golden. Regenerate only for a deliberate\n"
    "# change of the rendered pixels: cmake --build --preset linux-release --target "
    "update_golden_renders\n";

std::map<std::string, std::string> ReadRecord(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw hostsim::Error("cannot read " + path);
    }
    std::map<std::string, std::string> record;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t space = line.find(' ');
        record[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return record;
}

// Every line that differs, by name, so a failure says which renders moved.
int Check(const std::vector<std::pair<std::string, std::string>>& lines, const std::string& path) {
    std::map<std::string, std::string> expected = ReadRecord(path);
    int differences = 0;
    for (const auto& [key, value] : lines) {
        const auto found = expected.find(key);
        if (found == expected.end()) {
            std::cout << "not in the record: " << key << ' ' << value << '\n';
            ++differences;
            continue;
        }
        if (found->second != value) {
            std::cout << "changed: " << key << "\n  record:   " << found->second
                      << "\n  rendered: " << value << '\n';
            ++differences;
        }
        expected.erase(found);
    }
    for (const auto& [key, value] : expected) {
        std::cout << "no longer rendered: " << key << '\n';
        ++differences;
    }
    if (differences > 0) {
        std::cout << differences << " of " << lines.size() << " lines differ from " << path << '\n';
        return 1;
    }
    std::cout << "all " << lines.size() << " lines match " << path << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string modulePath = MVS_MODULE_PATH;
        std::string check, write;
        bool throughInterface = false;
        for (int i = 1; i < argc; i += 2) {
            const std::string arg = argv[i];
            if (arg == "--through-interface") {
                throughInterface = true;
                --i;
                continue;
            }
            std::string* target = arg == "--module"  ? &modulePath
                                  : arg == "--check" ? &check
                                  : arg == "--write" ? &write
                                                     : nullptr;
            if (target == nullptr || i + 1 >= argc) {
                throw hostsim::Error(
                    "usage: render_checksums [--module FILE] [--through-interface] "
                    "[--check FILE | --write FILE]");
            }
            *target = argv[i + 1];
        }
        const hostsim::Module module(modulePath);
        const auto lines = Record(module, throughInterface);
        if (!check.empty()) {
            return Check(lines, check);
        }
        std::ofstream file;
        if (!write.empty()) {
            file.open(write, std::ios::binary | std::ios::trunc);
        }
        std::ostream& out = write.empty() ? std::cout : file;
        if (!write.empty()) {
            out << kPreamble;
        }
        for (const auto& [key, value] : lines) {
            out << key << ' ' << value << '\n';
        }
        out.flush();
        if (!out) {
            throw hostsim::Error("cannot write " +
                                 (write.empty() ? std::string("the record") : write));
        }
    } catch (const std::exception& e) {
        std::cerr << "render_checksums: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
