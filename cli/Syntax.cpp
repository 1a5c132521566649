#include "cli/Syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "cli/Choices.h"
#include "cli/Text.h"

namespace mvs::cli {
namespace {

template <class T>
bool ParseAll(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && stop == end && !text.empty();
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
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

// Nearest frame to a time in seconds at fps, half away from zero; false
// when it does not fit a frame number.
bool FrameAtSeconds(double seconds, Fraction fps, std::int32_t& frame) {
    const double exact = std::round(seconds * fps.num / fps.den);
    if (!std::isfinite(exact) || std::fabs(exact) > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    frame = static_cast<std::int32_t>(exact);
    return true;
}

}  // namespace

bool ParseWhole(std::string_view text, std::int32_t& value) {
    return ParseAll(text, value);
}

bool ParseNumber(std::string_view text, double& value) {
    return ParseAnyNumber(text, value) && std::isfinite(value);
}

bool ParseAnyNumber(std::string_view text, double& value) {
    return ParseAll(text, value);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    // The library gives an empty text no field; the syntaxes read it as one
    // empty field, which each then refuses in its own words.
    if (text.empty()) {
        return {text};
    }
    const auto fields = OIIO::Strutil::splitsv(text, std::string_view(&separator, 1));
    return {fields.begin(), fields.end()};
}

Fraction ParseFraction(std::string_view text, std::string_view option) {
    const std::vector<std::string_view> parts = Split(text, '/');
    Fraction ratio;
    std::uint32_t den = 1;
    const bool good = parts.size() <= 2 && ParseAll(parts[0], ratio.num) &&
                      (parts.size() == 1 || ParseAll(parts[1], den));
    if (!good || ratio.num <= 0 || den == 0) {
        throw UsageFailure(Format("{} '{}' is not a positive ratio N/D", option, text));
    }
    ratio.den = den;
    return ratio;
}

Fraction ParseRate(std::string_view text, std::string_view option) {
    for (const Named<Fraction>& named : kNamedRates) {
        if (text == named.name) {
            return named.value;
        }
    }
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return ParseFraction(text, option);
    }
    // Any other decimal is the ratio it writes: 12.5 is 25/2.
    const std::string_view whole = text.substr(0, point), decimals = text.substr(point + 1);
    std::int32_t integer = 0, fraction = 0;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals.size(); ++i) {
        scale *= 10;
    }
    const bool good = !whole.empty() && !decimals.empty() && decimals.size() <= 6 &&
                      decimals.find_first_not_of("0123456789") == std::string_view::npos &&
                      ParseWhole(whole, integer) && integer >= 0 &&
                      ParseWhole(decimals, fraction) &&
                      integer <= (std::numeric_limits<std::int32_t>::max() - fraction) / scale;
    const std::int64_t num = good ? integer * scale + fraction : 0;
    if (num <= 0) {
        throw UsageFailure(Format(
            "{} '{}' is not a positive rate: N, N/D or a decimal such as 29.97", option, text));
    }
    const std::int64_t common = std::gcd(num, scale);
    return {static_cast<std::int32_t>(num / common), static_cast<std::uint32_t>(scale / common)};
}

std::string RateText(Fraction fps) {
    for (const Named<Fraction>& named : kNamedRates) {
        if (named.value.num == fps.num && named.value.den == fps.den) {
            return named.name;
        }
    }
    return fps.den == 1 ? Format("{}", fps.num) : Format("{}/{}", fps.num, fps.den);
}

std::pair<Fraction, Fraction> ParseDownsample(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, ',');
    if (parts.size() > 2) {
        throw UsageFailure(Format("--downsample '{}' is not NX/DX,NY/DY", text));
    }
    const Fraction x = ParseFraction(parts[0], "--downsample");
    return {x, parts.size() == 2 ? ParseFraction(parts[1], "--downsample") : x};
}

namespace {

// Frames a timecode's frame field counts to each second: the rate rounded
// to a whole number (30 at 29.97).
std::int64_t NominalRate(Fraction fps) {
    return std::max<std::int64_t>(1, std::llround(static_cast<double>(fps.num) / fps.den));
}

// Frame numbers drop-frame timecode skips at the start of every minute but
// each tenth: 2 at 29.97, 4 at 59.94, 8 at 119.88 (the 1001 rates of a
// multiple of 30); 0 where it is not defined.
std::int64_t DroppedPerMinute(Fraction fps) {
    if (fps.den != 1001 || fps.num % 30000 != 0) {
        return 0;
    }
    return 2 * (fps.num / 30000);
}

// HH:MM:SS:FF, or HH:MM:SS;FF in drop-frame, as a frame number; nothing
// when it is not a timecode that fits.
std::optional<std::int32_t> TimecodeFrame(std::string_view text, Fraction fps,
                                          std::string_view option) {
    const std::size_t semicolon = text.rfind(';');
    const bool drop = semicolon != std::string_view::npos;
    std::string fields(text);
    if (drop) {
        fields[semicolon] = ':';
    }
    const std::vector<std::string_view> parts = Split(fields, ':');
    if (parts.size() != 4 || (drop && fields.find(';') != std::string::npos)) {
        return std::nullopt;
    }
    const std::int64_t nominal = NominalRate(fps);
    std::array<std::int32_t, 4> hmsf{};
    bool good = true;
    for (std::size_t i = 0; i < 4; ++i) {
        good = good && ParseWhole(parts[i], hmsf[i]) && hmsf[i] >= 0;
    }
    good = good && hmsf[1] < 60 && hmsf[2] < 60 && hmsf[3] < nominal;
    if (!good) {
        return std::nullopt;
    }
    const std::int64_t dropped = drop ? DroppedPerMinute(fps) : 0;
    if (drop && dropped == 0) {
        throw UsageFailure(
            Format("{}: '{}' is drop-frame timecode (with ';'), which counts frames only at "
                   "29.97, 59.94 or 119.88 fps, not at {} fps; write HH:MM:SS:FF with ':'",
                   option, text, RateText(fps)));
    }
    const std::int64_t minutes = static_cast<std::int64_t>(hmsf[0]) * 60 + hmsf[1];
    if (drop && hmsf[2] == 0 && hmsf[3] < dropped && minutes % 10 != 0) {
        throw UsageFailure(
            Format("{}: '{}' is not a drop-frame timecode: frames 0-{} of minute {} are skipped",
                   option, text, dropped - 1, minutes));
    }
    const std::int64_t seconds = minutes * 60 + hmsf[2];
    // Checked before multiplying: billions of hours at a rate near 2^31
    // frames a second overflow even 64 bits.
    if (seconds > (std::numeric_limits<std::int32_t>::max() - hmsf[3]) / nominal) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(seconds * nominal + hmsf[3] -
                                     dropped * (minutes - minutes / 10));
}

}  // namespace

std::optional<std::int32_t> TimeFrame(std::string_view text, Fraction fps,
                                      std::string_view option) {
    std::int32_t frame = 0;
    if (!text.empty() && text.back() == 's') {
        double seconds = 0;
        if (ParseNumber(text.substr(0, text.size() - 1), seconds) &&
            FrameAtSeconds(seconds, fps, frame)) {
            return frame;
        }
        return std::nullopt;
    }
    if (text.find_first_of(":;") != std::string_view::npos) {
        return TimecodeFrame(text, fps, option);
    }
    if (ParseWhole(text, frame)) {
        return frame;
    }
    return std::nullopt;
}

std::int32_t ParseTime(std::string_view text, Fraction fps, std::string_view option) {
    const std::optional<std::int32_t> frame = TimeFrame(text, fps, option);
    if (!frame) {
        throw UsageFailure(
            Format("{} '{}' is not a time: FRAMES, SECONDSs (1.5s) or a timecode HH:MM:SS:FF",
                   option, text));
    }
    return *frame;
}

std::vector<FrameKey> ParseKeys(std::string_view text, Fraction fps) {
    std::vector<FrameKey> keys;
    for (std::string_view item : Split(text, ',')) {
        const std::size_t colon = item.rfind(':');
        FrameKey key{};
        bool good = colon != std::string_view::npos && colon > 0 &&
                    ParseNumber(item.substr(colon + 1), key.percent);
        if (good) {
            const std::optional<std::int32_t> frame =
                TimeFrame(item.substr(0, colon), fps, "--keys");
            good = frame.has_value();
            key.frame = frame.value_or(0);
            key.place = TimePlace(item.substr(0, colon), fps);
        }
        if (!good) {
            throw UsageFailure(
                Format("--keys: '{}' is not FRAME:PERCENT, SECONDSs:PERCENT or HH:MM:SS:FF:PERCENT",
                       item));
        }
        if (!keys.empty() && key.frame <= keys.back().frame) {
            throw UsageFailure(Format("--keys out of order: frame {} comes after frame {}",
                                      key.frame, keys.back().frame));
        }
        keys.push_back(key);
    }
    return keys;
}

std::optional<double> TimePlace(std::string_view text, Fraction fps) {
    double seconds = 0;
    if (!text.empty() && text.back() == 's' &&
        ParseNumber(text.substr(0, text.size() - 1), seconds)) {
        return seconds * fps.num / fps.den;
    }
    if (text.find_first_of(":;") != std::string_view::npos) {
        const std::optional<std::int32_t> frame = TimeFrame(text, fps, "");
        return frame ? std::optional<double>(*frame) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<FrameKey> KeysOnFrames(std::vector<FrameKey> keys, std::int32_t frames,
                                   std::optional<double> end) {
    for (const FrameKey& key : keys) {
        if (key.frame < 0) {
            throw UsageFailure(Format("--keys: frame {} is before the first frame 0", key.frame));
        }
    }
    if (!keys.empty() && keys.back().place && keys.back().place == end.value_or(frames) &&
        keys.back().frame == frames &&
        (keys.size() < 2 || keys[keys.size() - 2].frame < frames - 1)) {
        keys.back().frame = frames - 1;
    }
    return keys;
}

FrameRange ParseRange(std::string_view text, std::int32_t frames) {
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
                return static_cast<std::uint8_t>(hex.size() == 6 ? HexDigit(hex[2 * i]) * 16 +
                                                                       HexDigit(hex[2 * i + 1])
                                                                 : HexDigit(hex[i]) * 17);
            };
            return {channel(0), channel(1), channel(2)};
        }
        throw UsageFailure(Format("--background '{}' is not a colour #rrggbb or #rgb", text));
    }
    std::vector<std::string> names;
    for (const Named<Colour>& named : kColourNames) {
        if (OIIO::Strutil::iequals(text, named.name)) {
            return named.value;
        }
        names.emplace_back(named.name);
    }
    throw UsageFailure(Format("--background '{}' is not #rrggbb or a colour name{}", text,
                              DidYouMean(text, names)));
}

std::pair<int, int> ParseSize(std::string_view text, std::string_view option) {
    const std::size_t x = text.find_first_of("xX");
    std::int32_t width = 0, height = 0;
    if (x == std::string_view::npos || !ParseAll(text.substr(0, x), width) ||
        !ParseAll(text.substr(x + 1), height) || width <= 0 || height <= 0) {
        throw UsageFailure(Format("{} '{}' is not a size WIDTHxHEIGHT", option, text));
    }
    return {width, height};
}

std::string ClosestName(std::string_view text, const std::vector<std::string>& choices) {
    const std::string typed = OIIO::Strutil::lower(text);
    // A number one digit off another is not a slip worth naming.
    if (typed.empty() || (typed[0] >= '0' && typed[0] <= '9')) {
        return {};
    }
    std::string prefixed;
    int prefixes = 0;
    for (const std::string& choice : choices) {
        if (OIIO::Strutil::istarts_with(choice, typed)) {
            prefixed = choice;
            ++prefixes;
        }
    }
    if (prefixes == 1) {
        return prefixed;
    }
    // One or two letters off, and no other choice as near.
    const std::size_t limit = typed.size() <= 3 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = limit + 1;
    int atBest = 0;
    for (const std::string& choice : choices) {
        const std::size_t distance = EditDistance(typed, OIIO::Strutil::lower(choice));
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

std::string DidYouMean(std::string_view text, const std::vector<std::string>& choices) {
    const std::string closest = ClosestName(text, choices);
    return closest.empty() ? std::string() : Format(", did you mean '{}'?", closest);
}

}  // namespace mvs::cli
