#pragma once
// Files of the common formats made straight through their own libraries,
// in the variants other programs write (the general image library writes
// only a few of them).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/ImageFormats.h"

namespace mvs::cli::test {

constexpr int kFileWidth = 67, kFileHeight = 45;  // odd: partial strips, tiles and blocks

struct JpegVariant {
    int components = 3;                // 1 grey, 3 colour, 4 CMYK
    int hSampling = 2, vSampling = 2;  // of the first component
    bool progressive = false;
    int restartRows = 0;
    bool storedRgb = false;  // colour without the YCbCr transform
};
void WriteJpegFile(const std::string& path, const JpegVariant& variant);

struct TiffVariant {
    std::uint16_t bits = 8;
    std::uint16_t format = 1;  // SAMPLEFORMAT_UINT; 3 IEEE float
    std::uint16_t samples = 4;
    std::uint16_t photometric = 2;  // PHOTOMETRIC_RGB; 1 grey, 3 palette, 5 CMYK
    int extra = 2;                  // EXTRASAMPLES value of the one extra sample, -1 none
    bool planes = false;
    std::uint32_t tile = 0;  // tile side; 0 for strips
    std::uint32_t rowsPerStrip = 8;
    std::uint16_t compression = 1;  // COMPRESSION_NONE
    std::uint16_t predictor = 1;
    std::uint16_t orientation = 1;
    int pages = 1;
    bool bigEndian = false;
};
void WriteTiffFile(const std::string& path, const TiffVariant& variant);

struct ExrVariant {
    // Names and types (0 uint, 1 half, 2 float) of the channels.
    std::vector<std::pair<const char*, int>> channels;
    int left = 0, top = 0;  // the data window's origin
    bool tiled = false;
    int parts = 1;
    int xSampling = 1;  // of the last channel
};
void WriteExrFile(const std::string& path, const ExrVariant& variant);

// Every row through `reader`, asked for `strip` rows at a time.
std::vector<std::byte> ReadAllRows(ImageFileReader& reader, int strip);

}  // namespace mvs::cli::test
