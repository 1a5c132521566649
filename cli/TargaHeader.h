#pragma once
// The fixed header of a Targa file, as the reader and the writer use it.

#include <cstddef>
#include <cstdint>

namespace mvs::cli {

enum TargaImageType : std::uint8_t {
    kTargaMapped = 1,
    kTargaTrueColour = 2,
    kTargaGrey = 3,
    kTargaRle = 8,  // added to the three above
};
inline constexpr std::size_t kTargaHeaderBytes = 18;
inline constexpr std::uint8_t kTargaTopDown = 0x20, kTargaRightToLeft = 0x10;

inline std::uint16_t TargaLittle16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace mvs::cli
