#include "cli/StoredValues.h"

#include <cstring>

namespace mvs::cli {

void ConvertValues(const std::byte* in, ChannelType from, std::byte* out, ChannelType to,
                   std::size_t values) {
    if (from == to) {
        std::memcpy(out, in, values * BytesOf(from));
        return;
    }
    // Value by value through memcpy: rows may sit at any byte of a buffer.
    DispatchChannel(from, [&]<class From>(std::type_identity<From>) {
        const auto each = [&]<class To>(std::type_identity<To>) {
            for (std::size_t i = 0; i < values; ++i) {
                From s;
                std::memcpy(&s, in + i * sizeof(From), sizeof(From));
                const To d = StoredValue<To>(s);
                std::memcpy(out + i * sizeof(To), &d, sizeof(To));
            }
        };
        if (to == ChannelType::UInt8) {
            each(std::type_identity<std::uint8_t>{});
        } else if (to == ChannelType::UInt16) {
            each(std::type_identity<std::uint16_t>{});
        }
    });
}

}  // namespace mvs::cli
