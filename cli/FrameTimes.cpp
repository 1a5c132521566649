#include "cli/FrameTimes.h"

#include <algorithm>
#include <climits>

namespace mvs::cli {
namespace {

// 128 bits hold k × den × tickDen for every 32-bit rate and tick.
__extension__ using Wide = __int128;

// Output frame k's time after the first frame, in ticks, to the nearest
// (half up).
std::int64_t TicksAt(const FrameTimes& times, Fraction rate, std::int64_t k) {
    const Wide num = static_cast<Wide>(k) * rate.den * times.tickDen;
    const Wide den = static_cast<Wide>(rate.num) * times.tickNum;
    const Wide ticks = (2 * num + den) / (2 * den);
    return ticks > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<std::int64_t>(ticks);
}

}  // namespace

bool Steady(const FrameTimes& times) {
    const std::size_t n = times.starts.size();
    if (n < 3) {
        return true;
    }
    const std::int64_t span = times.starts.back() - times.starts.front();
    const auto intervals = static_cast<std::int64_t>(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        const std::int64_t interval = times.starts[i] - times.starts[i - 1];
        // |interval - span / intervals| <= 1, in whole numbers.
        if (interval * intervals - span > intervals || span - interval * intervals > intervals) {
            return false;
        }
    }
    return true;
}

std::int64_t FrameAtOutput(const FrameTimes& times, std::int64_t first, Fraction rate,
                           std::int64_t k) {
    const auto count = static_cast<std::int64_t>(times.starts.size());
    if (first < 0 || first >= count) {
        return first + k;
    }
    const std::int64_t at = times.starts[static_cast<std::size_t>(first)] + TicksAt(times, rate, k);
    if (at >= times.end) {
        return count;
    }
    const auto after = std::upper_bound(times.starts.begin(), times.starts.end(), at);
    return static_cast<std::int64_t>(after - times.starts.begin()) - 1;
}

std::int64_t OutputFrames(const FrameTimes& times, std::int64_t first, Fraction rate) {
    const auto count = static_cast<std::int64_t>(times.starts.size());
    if (first < 0 || first >= count) {
        return 0;
    }
    const std::int64_t left = times.end - times.starts[static_cast<std::size_t>(first)];
    // The first k whose time is at the end or past it.
    std::int64_t low = 0, high = INT32_MAX;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (TicksAt(times, rate, mid) >= left) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

}  // namespace mvs::cli
