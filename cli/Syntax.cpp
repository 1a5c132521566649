/*
 * Turns the text of option values into numbers, ratios, ranges, colours and sizes, and suggests a
 * near name for a mistyped one. The number parsers report failure by returning false, while the
 * parsers for whole options throw UsageFailure quoting the text. Numbers all go through one helper
 * that insists on using the entire text, so the option parsers only split at their separators and
 * check ranges. The name matching at the end tries prefixes before edit distance and stays silent
 * when two choices are equally good.
 */
#include "cli/Syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/Choices.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

// from_chars skips no spaces and takes no leading plus, so " 5" and "+5" fail, as does a number
// too large for T. On false, value may still have changed: "12x" leaves 12 in it.
template <class T>
bool ParseAll(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && stop == end && !text.empty();
}

// Counts the insertions, deletions and substitutions that turn a into b, keeping one row of the
// usual table. "gren" to "green" is 1; two swapped letters count as 2.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's entry at j - 1, which row[j - 1] has already overwritten by the
        // time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

bool ParseWhole(std::string_view text, std::int32_t& value) {
    return ParseAll(text, value);
}

// from_chars reads "inf" and "nan" as doubles, hence the finite test. Value has been overwritten
// even when that test fails.
bool ParseNumber(std::string_view text, double& value) {
    return ParseAnyNumber(text, value) && std::isfinite(value);
}

bool ParseAnyNumber(std::string_view text, double& value) {
    return ParseAll(text, value);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    // An empty text is one empty field, which each syntax refuses in its
    // own words.
    return Fields(text, separator);
}

Fraction ParseFraction(std::string_view text, std::string_view option) {
    const std::vector<std::string_view> parts = Split(text, '/');
    Fraction ratio;
    // Stays 1 when there is no slash, so "3" is 3/1. Being unsigned, it makes "1/-2" fail in the
    // parse. The ratio is kept as written: 4/2 is not reduced.
    std::uint32_t den = 1;
    const bool good = parts.size() <= 2 && ParseAll(parts[0], ratio.num) &&
                      (parts.size() == 1 || ParseAll(parts[1], den));
    if (!good || ratio.num <= 0 || den == 0) {
        throw UsageFailure(Format("{} '{}' is not a positive ratio N/D", option, text));
    }
    ratio.den = den;
    return ratio;
}

std::pair<Fraction, Fraction> ParseDownsample(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, ',');
    if (parts.size() > 2) {
        throw UsageFailure(Format("--downsample '{}' is not NX/DX,NY/DY", text));
    }
    const Fraction x = ParseFraction(parts[0], "--downsample");
    // A trailing comma, as in "1/2,", gives an empty second field, which ParseFraction() refuses.
    return {x, parts.size() == 2 ? ParseFraction(parts[1], "--downsample") : x};
}

FrameRange ParseRange(std::string_view text, std::int32_t frames) {
    // The search starts at the second character, so a leading minus stays with its number: "-5"
    // parses as -5 and is then refused as outside the frames, not as bad syntax.
    const std::size_t dash = text.find('-', 1);
    FrameRange range{};
    const bool good = dash == std::string_view::npos
                          ? ParseAll(text, range.first)
                          : ParseAll(text.substr(0, dash), range.first) &&
                                ParseAll(text.substr(dash + 1), range.last);
    if (dash == std::string_view::npos) {
        range.last = range.first;
    }
    if (!good) {
        throw UsageFailure(Format("--range '{}' is not A-B", text));
    }
    // With 10 frames, "9" passes and "10" does not; with 0 frames nothing passes.
    if (range.first < 0 || range.first > range.last || range.last >= frames) {
        throw UsageFailure(
            Format("--range {} is not inside frames 0-{} with A <= B", text, frames - 1));
    }
    return range;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Colour ParseColour(std::string_view text) {
    if (!text.empty() && text[0] == '#') {
        const std::string_view hex = text.substr(1);
        bool good = hex.size() == 6 || hex.size() == 3;
        for (char c : hex) {
            good = good && HexDigit(c) >= 0;
        }
        if (good) {
            auto channel = [&](std::size_t i) {
                // A single digit is doubled, since d * 16 + d is d * 17: "#f80" gives 255, 136, 0,
                // the same as "#ff8800".
                return static_cast<std::uint8_t>(hex.size() == 6 ? HexDigit(hex[2 * i]) * 16 +
                                                                       HexDigit(hex[2 * i + 1])
                                                                 : HexDigit(hex[i]) * 17);
            };
            return {channel(0), channel(1), channel(2)};
        }
        throw UsageFailure(Format("--background '{}' is not a colour #rrggbb or #rgb", text));
    }
    // Gathered during the search, so that a miss has the full list to suggest from.
    std::vector<std::string> names;
    for (const Named<Colour>& named : kColourNames) {
        if (EqualsIgnoringCase(text, named.name)) {
            return named.value;
        }
        names.emplace_back(named.name);
    }
    throw UsageFailure(Format("--background '{}' is not #rrggbb or a colour name{}", text,
                              DidYouMean(text, names)));
}

std::pair<int, int> ParseSize(std::string_view text, std::string_view option) {
    // Splits at the first x only, so "64x48x2" fails on its second part, "48x2".
    const std::size_t x = text.find_first_of("xX");
    std::int32_t width = 0, height = 0;
    if (x == std::string_view::npos || !ParseAll(text.substr(0, x), width) ||
        !ParseAll(text.substr(x + 1), height) || width <= 0 || height <= 0) {
        throw UsageFailure(Format("{} '{}' is not a size WIDTHxHEIGHT", option, text));
    }
    return {width, height};
}

std::string ClosestName(std::string_view text, const std::vector<std::string>& choices) {
    const std::string typed = Lower(text);
    // A number one digit off another is not a slip worth naming.
    if (typed.empty() || (typed[0] >= '0' && typed[0] <= '9')) {
        return {};
    }
    std::string prefixed;
    int prefixes = 0;
    for (const std::string& choice : choices) {
        if (StartsIgnoringCase(choice, typed)) {
            prefixed = choice;
            ++prefixes;
        }
    }
    // With several prefix matches the distances decide. A full name that also begins a longer one
    // still wins there, at distance 0.
    if (prefixes == 1) {
        return prefixed;
    }
    // One or two letters off, and no other choice as near.
    const std::size_t limit = typed.size() <= 3 ? 1 : 2;
    std::string best;
    // Starts one past the limit. A choice at exactly that distance raises atBest but leaves best
    // empty, so the result is still no suggestion.
    std::size_t bestDistance = limit + 1;
    int atBest = 0;
    for (const std::string& choice : choices) {
        const std::size_t distance = EditDistance(typed, Lower(choice));
        // A strictly nearer choice restarts the count; an equal one adds to it, and a tie at the
        // end gives nothing.
        if (distance < bestDistance) {
            best = choice;
            bestDistance = distance;
            atBest = 1;
        } else if (distance == bestDistance) {
            ++atBest;
        }
    }
    return atBest == 1 ? best : std::string();
}

// The result begins with its own comma, so callers append it directly to a message, match or no
// match.
std::string DidYouMean(std::string_view text, const std::vector<std::string>& choices) {
    const std::string closest = ClosestName(text, choices);
    return closest.empty() ? std::string() : Format(", did you mean '{}'?", closest);
}

}  // namespace mvs::cli
