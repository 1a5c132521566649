/*
 * Gives one string to one of the command-line tool's parsers and checks whatever it accepts. The
 * first byte picks the parser, the second varies the rate, clip length or map size some of them
 * need, and the rest is the text. Refusing the text with Failure is as good an answer as accepting
 * it; a result out of bounds or another standard exception comes back as a description.
 */
#include "tests/fuzz/HostileWords.h"

#include <array>
#include <exception>
#include <limits>
#include <string_view>

#include "cli/FramePattern.h"
#include "cli/Jobs.h"
#include "cli/Maps.h"
#include "cli/Syntax.h"
#include "tests/fuzz/FuzzInput.h"

namespace mvs::fuzz {
namespace {

using namespace mvs::cli;

// Held in 64 bits so that the doubled values used below, 4294967294 and -4294967296, do not
// overflow.
constexpr std::int64_t kTop = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kBottom = std::numeric_limits<std::int32_t>::min();

std::string Parse(std::uint8_t parser, std::uint8_t setting, const std::string& text) {
    // Byte 9 reaches case 0 again. Changing the modulus to add a parser would send stored inputs
    // to different ones.
    switch (parser % 9) {
        case 0: {
            const Fraction ratio = ParseFraction(text, "--fps");
            return ratio.num > 0 && ratio.den > 0 ? "" : "a ratio not positive";
        }
        case 1:
            (void)ParseDownsample(text);
            return "";
        case 2: {
            constexpr std::array<Fraction, 4> kRates = {Fraction{24, 1}, Fraction{30000, 1001},
                                                        Fraction{1, 1}, Fraction{2147483647, 1}};
            const std::vector<FrameKey> keys = ParseKeys(text, kRates[setting % 4]);
            // Frames must rise strictly, so two keys on one frame are an error; an empty or
            // single-key list passes.
            for (std::size_t i = 1; i < keys.size(); ++i) {
                if (keys[i].frame <= keys[i - 1].frame) {
                    return "keys out of order";
                }
            }
            return "";
        }
        case 3: {
            constexpr std::array<std::int32_t, 3> kFrames = {1, 10, 2147483647};
            const std::int32_t frames = kFrames[setting % 3];
            const FrameRange range = ParseRange(text, frames);
            // Both ends are inclusive: with 1 frame only the range 0 to 0 passes.
            return range.first >= 0 && range.first <= range.last && range.last < frames
                       ? ""
                       : "a range outside the frames";
        }
        case 4:
            (void)ParseColour(text);
            return "";
        case 5: {
            const auto [width, height] = ParseSize(text, "--size");
            return width > 0 && height > 0 ? "" : "a size not positive";
        }
        case 6: {
            const FramePattern pattern(text);
            // Every number a 32-bit start plus a 32-bit frame can make.
            for (const std::int64_t frame :
                 {std::int64_t{0}, std::int64_t{-1}, kTop + kTop, kBottom + kBottom}) {
                // The 20 leaves room for a number wider than its padding: the lowest frame,
                // -4294967296, takes 11 characters.
                if (pattern.At(frame).size() > text.size() + FramePattern::kMaxWidth + 20) {
                    return "a name longer than its pattern's width allows";
                }
            }
            return "";
        }
        case 7:
            CheckMapSyntax(text);
            if (IsBuiltInMap(text)) {
                // Sides run from 1 to 4, which keeps drawing cheap: setting 6 gives 3 by 2, so 18
                // bytes are expected.
                const int width = 1 + setting % 4, height = 1 + setting / 4 % 4;
                const MapPixels pixels = DrawMapPixels(text, width, height);
                if (pixels.rgb.size() != static_cast<std::size_t>(width * height * 3)) {
                    return "a map of the wrong size";
                }
            }
            return "";
        default:
            (void)DidYouMean(text, {"linear", "radial", "clock", "noise", "none", "self"});
            return "";
    }
}

}  // namespace

std::string RunHostileWords(const std::uint8_t* data, std::size_t size) {
    // Both selector bytes must exist, and size - 2 would wrap around below that. The empty call
    // made before fuzzing ends here.
    if (size < 2) {
        return "";
    }
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    try {
        return Parse(data[0], data[1], text);
    } catch (const Failure&) {
        // Handlers are tried in order, so this one has to stay ahead of the general one for a
        // refusal to count as a pass.
        return "";
    } catch (const std::exception& e) {
        return std::string("not refused in the tool's words: ") + e.what();
    }
}

std::string RunInput(const std::uint8_t* data, std::size_t size) {
    return RunHostileWords(data, size);
}

}  // namespace mvs::fuzz
