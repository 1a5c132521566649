#pragma once
// The one place a channel type or a render depth becomes a template
// argument: callers write one generic lambda and are handed the type as a
// std::type_identity, so no switch on a type descriptor is written twice.

#include <cstdint>
#include <type_traits>

#include "cli/Picture.h"

#include "host/World.h"

namespace mvs::cli {

// Calls f(std::type_identity<T>{}) with T the C++ type of `type`'s
// channels: std::uint8_t, std::uint16_t, or float for every other type
// (Float).
template <class F>
decltype(auto) DispatchChannel(ChannelType type, F&& f) {
    if (type == ChannelType::UInt8) {
        return f(std::type_identity<std::uint8_t>{});
    }
    if (type == ChannelType::UInt16) {
        return f(std::type_identity<std::uint16_t>{});
    }
    return f(std::type_identity<float>{});
}

// Calls f(std::type_identity<P>{}) with P the host pixel of a render of
// the given depth: Pixel16 for a deep one, else Pixel8.
template <class F>
decltype(auto) DispatchDepth(bool deep, F&& f) {
    if (deep) {
        return f(std::type_identity<Pixel16>{});
    }
    return f(std::type_identity<Pixel8>{});
}

// The file type of a render's depth: UInt16 for a deep one, else UInt8.
constexpr ChannelType TypeOfDepth(bool deep) {
    return deep ? ChannelType::UInt16 : ChannelType::UInt8;
}

// Whether a type is one of the two integer types the tool keeps as stored.
constexpr bool IsStoredInteger(ChannelType type) {
    return type != ChannelType::Float;
}

}  // namespace mvs::cli
