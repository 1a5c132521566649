// Rates, times and keys as the options write them: frames, seconds,
// timecode (drop-frame too) and the rates of the 1001 clocks.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "cli/Choices.h"
#include "cli/Syntax.h"
#include "cli/Text.h"

namespace mvs::cli {

// Names are tried first, so a name that looks like a decimal gives the exact rate of its table
// entry and not the ratio of its digits.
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
    // The digit test keeps a sign out of the decimals, and the last line, reached only with both
    // parts parsed, makes sure that integer * scale + fraction fits 32 bits.
    const bool good = !whole.empty() && !decimals.empty() && decimals.size() <= 6 &&
                      decimals.find_first_not_of("0123456789") == std::string_view::npos &&
                      ParseWhole(whole, integer) && integer >= 0 &&
                      ParseWhole(decimals, fraction) &&
                      integer <= (std::numeric_limits<std::int32_t>::max() - fraction) / scale;
    const std::int64_t num = good ? integer * scale + fraction : 0;
    // Catches a rate of zero, such as 0.0, along with everything malformed.
    if (num <= 0) {
        throw UsageFailure(Format(
            "{} '{}' is not a positive rate: N, N/D or a decimal such as 29.97", option, text));
    }
    // For 12.5 this has 125 over 10, whose common divisor 5 leaves 25/2.
    const std::int64_t common = std::gcd(num, scale);
    return {static_cast<std::int32_t>(num / common), static_cast<std::uint32_t>(scale / common)};
}

// Rates are compared term by term without reducing them, so a name is found only for the same
// numerator and denominator as in the table.
std::string RateText(Fraction fps) {
    for (const Named<Fraction>& named : kNamedRates) {
        if (named.value.num == fps.num && named.value.den == fps.den) {
            return named.name;
        }
    }
    return fps.den == 1 ? Format("{}", fps.num) : Format("{}/{}", fps.num, fps.den);
}

namespace {

// Nearest frame to a time in seconds at fps, half away from zero; false
// when it does not fit a frame number.
bool FrameAtSeconds(double seconds, Fraction fps, std::int32_t& frame) {
    // At 30000/1001, 1.5 seconds come to 44.96 and so to frame 45.
    const double exact = std::round(seconds * fps.num / fps.den);
    // Tested before the cast, because converting a double that is out of range to an integer is
    // undefined.
    if (!std::isfinite(exact) || std::fabs(exact) > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    frame = static_cast<std::int32_t>(exact);
    return true;
}

// Frames a timecode's frame field counts to each second: the rate rounded
// to a whole number (30 at 29.97).
std::int64_t NominalRate(Fraction fps) {
    // The lower bound of 1 matters for rates under half a frame a second, which would round to 0
    // and then be a divisor in TimecodeFrame.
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
    // The parts are views into this copy, so it has to live as long as they are used.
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
    // Hours have no upper limit here; the check before the multiplication bounds them.
    good = good && hmsf[1] < 60 && hmsf[2] < 60 && hmsf[3] < nominal;
    if (!good) {
        return std::nullopt;
    }
    const std::int64_t dropped = drop ? DroppedPerMinute(fps) : 0;
    // Throws instead of returning nothing, so the user learns that the rate is the trouble and not
    // the form of the text.
    if (drop && dropped == 0) {
        throw UsageFailure(
            Format("{}: '{}' is drop-frame timecode (with ';'), which counts frames only at "
                   "29.97, 59.94 or 119.88 fps, not at {} fps; write HH:MM:SS:FF with ':'",
                   option, text, RateText(fps)));
    }
    const std::int64_t minutes = static_cast<std::int64_t>(hmsf[0]) * 60 + hmsf[1];
    // At 29.97, 00:00:59;29 is followed by 00:01:00;02, so 00:01:00;00 names no frame, while
    // 00:10:00;00 does.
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
    // Counts as if no number were skipped, then takes off the skipped ones. 00:10:00;00 at 29.97
    // is 600 * 30 = 18000, less 2 for each of 10 - 1 = 9 minutes, so frame 17982.
    return static_cast<std::int32_t>(seconds * nominal + hmsf[3] -
                                     dropped * (minutes - minutes / 10));
}

}  // namespace

// The form is told by the text: a final s means seconds, a colon or semicolon a timecode, anything
// else a frame number. Text that fits none gives nothing, but a drop-frame timecode that cannot
// exist throws UsageFailure naming option.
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
        // The last colon parts time from percent, so a timecode keeps its own: 00:00:02:00:50 is
        // 50 percent at 00:00:02:00.
        const std::size_t colon = item.rfind(':');
        FrameKey key{};
        bool good = colon != std::string_view::npos && colon > 0 &&
                    ParseNumber(item.substr(colon + 1), key.percent);
        if (good) {
            const std::optional<std::int32_t> frame =
                TimeFrame(item.substr(0, colon), fps, "--keys");
            good = frame.has_value();
            key.frame = frame.value_or(0);
            // The place before rounding, which KeysOnFrames needs to tell a key at the very end; a
            // plain frame number has none.
            key.place = TimePlace(item.substr(0, colon), fps);
        }
        if (!good) {
            throw UsageFailure(
                Format("--keys: '{}' is not FRAME:PERCENT, SECONDSs:PERCENT or HH:MM:SS:FF:PERCENT",
                       item));
        }
        // Compares rounded frames, so two times that fall on one frame are refused as well: at 24
        // fps both 1s and 1.01s are frame 24.
        if (!keys.empty() && key.frame <= keys.back().frame) {
            throw UsageFailure(Format("--keys out of order: frame {} comes after frame {}",
                                      key.frame, keys.back().frame));
        }
        keys.push_back(key);
    }
    return keys;
}

// Like TimeFrame but without rounding seconds: 1.01s at 24 fps is 24.24.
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
    // A key written as the time where the run ends lands one past the last frame: 2s at 24 fps is
    // frame 48 of 48, and moves to 47. It stays put when the key before it is already on 47, as
    // frames must keep rising, and a key written as the plain number 48 is not moved.
    if (!keys.empty() && keys.back().place && keys.back().place == end.value_or(frames) &&
        keys.back().frame == frames &&
        (keys.size() < 2 || keys[keys.size() - 2].frame < frames - 1)) {
        keys.back().frame = frames - 1;
    }
    return keys;
}

}  // namespace mvs::cli
