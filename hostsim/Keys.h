#pragma once
// Keyframes of a parameter and the value between them.

#include <cstdint>
#include <vector>

namespace hostsim {

// How a parameter's value moves between two keys.
enum class Ease { Linear, In, Out, InOut };

// A key at time / timeScale seconds.
struct Key {
    std::int64_t time;
    std::int64_t timeScale;
    std::int32_t value;  // 16.16 for sliders, the raw value otherwise
};

namespace detail {

// The value of keys (sorted by time) at time / timeScale seconds. Linear
// interpolation is exact on the raw value; the eased ones round a double.
std::int32_t Interpolate(const std::vector<Key>& keys, Ease ease, std::int64_t time,
                         std::int64_t timeScale);

// True when a / as < b / bs, all scales positive.
bool Earlier(std::int64_t a, std::int64_t as, std::int64_t b, std::int64_t bs);

}  // namespace detail
}  // namespace hostsim
