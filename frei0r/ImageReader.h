#pragma once
// The one entry of the image-file reader that the plug-in loads on the
// first file gradient (morvenshutter-images.so): the tool's own reading of
// a gradient file, so a file orders a wipe in an editor exactly as it does
// in `morvenshutter sequence --depth 8`.

#include <cstddef>
#include <cstdint>

extern "C" {
// Reads the image file at path, fitted to width × height as the tool
// stretches a gradient of another size, into `pixels` as 8-bit host pixels
// (A, R, G, B; rows of width × 4 bytes, top to bottom). Returns 1, or 0
// with a one-line reason in message (at most messageSize bytes with its
// ending 0). Never throws.
int mvs_read_gradient(const char* path, std::int32_t width, std::int32_t height,
                      std::uint8_t* pixels, char* message, std::size_t messageSize);
}

namespace mvs::frei0r {

inline constexpr char kReadGradientSymbol[] = "mvs_read_gradient";
using ReadGradient = decltype(&mvs_read_gradient);

}  // namespace mvs::frei0r
