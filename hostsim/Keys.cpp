// Parameter values between keyframes.
//
// Times are rationals (time / timeScale seconds) and are compared by cross
// multiplication in 128 bits, so keys and checkout times on different scales
// meet exactly. Keys and checkout times are limited to 32-bit values, which
// keeps every product below 2^127: the fraction's terms stay below 2^94 and
// v0 * den + (v1 - v0) * num below 2^126.

#include <cmath>
#include <cstdlib>

#include "hostsim/Keys.h"

namespace hostsim::detail {
namespace {

// __extension__: the 128-bit type is a compiler extension, wanted here.
__extension__ typedef __int128 Wide;

// q / d rounded to nearest, halves away from zero; d > 0.
Wide RoundedQuotient(Wide q, Wide d) {
    Wide quotient = q / d;
    const Wide remainder = q % d;
    const Wide twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twice >= d) {
        quotient += q < 0 ? -1 : 1;
    }
    return quotient;
}

Wide Gcd(Wide a, Wide b) {
    if (a < 0) {
        a = -a;
    }
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

double Eased(Ease ease, double f) {
    switch (ease) {
        case Ease::In:
            return f * f;
        case Ease::Out:
            return f * (2.0 - f);
        case Ease::InOut:
            return f * f * (3.0 - 2.0 * f);
        case Ease::Linear:
            break;
    }
    return f;
}

}  // namespace

bool Earlier(std::int64_t a, std::int64_t as, std::int64_t b, std::int64_t bs) {
    return static_cast<Wide>(a) * bs < static_cast<Wide>(b) * as;
}

std::int32_t Interpolate(const std::vector<Key>& keys, Ease ease, std::int64_t time,
                         std::int64_t timeScale) {
    if (keys.empty()) {
        return 0;
    }
    if (!Earlier(keys.front().time, keys.front().timeScale, time, timeScale)) {
        return keys.front().value;
    }
    // The last key at or before the time; with two keys at one time, the
    // later one holds from there on.
    std::size_t i = 0;
    while (i + 1 < keys.size() &&
           !Earlier(time, timeScale, keys[i + 1].time, keys[i + 1].timeScale)) {
        ++i;
    }
    if (i + 1 == keys.size()) {
        return keys.back().value;
    }
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    // f = (t - t0) / (t1 - t0) with t = time / timeScale, ti = Ti / Si:
    // ((time S0 - T0 timeScale) S1) / ((T1 S0 - T0 S1) timeScale).
    const Wide num =
        (static_cast<Wide>(time) * k0.timeScale - static_cast<Wide>(k0.time) * timeScale) *
        k1.timeScale;
    const Wide den =
        (static_cast<Wide>(k1.time) * k0.timeScale - static_cast<Wide>(k0.time) * k1.timeScale) *
        timeScale;
    const std::int64_t delta = static_cast<std::int64_t>(k1.value) - k0.value;
    if (ease == Ease::Linear) {
        // The whole value is rounded, not the step from v0: -0.5 becomes -1.
        return static_cast<std::int32_t>(
            RoundedQuotient(static_cast<Wide>(k0.value) * den + delta * num, den));
    }
    // Reduced first, so fractions of modest terms reach the double exactly.
    const Wide g = Gcd(num, den);
    const double f = static_cast<double>(num / g) / static_cast<double>(den / g);
    return static_cast<std::int32_t>(
        std::llround(static_cast<double>(k0.value) + static_cast<double>(delta) * Eased(ease, f)));
}

}  // namespace hostsim::detail
