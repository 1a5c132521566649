// The Targa reader against the general image library, on files made here
// byte by byte: every pixel size, plain and run-length encoded, either
// origin, colour maps, and the extension area's alpha types.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Jobs.h"
#include "tests/cli/CodecChecks.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli::test {
namespace {

// Builds small Targa files in memory and checks how the reader behind OpenCommonImage treats them.
// A TargaKind drives Targa, which writes the header, the ID, the colour map, the pixels and an
// optional extension area with its footer; Pixels supplies the data and RunLength packs it. Save
// puts the bytes into the test's own temporary directory, where they are read back and either
// compared with the general library's result or expected to fail. Tests of refused or damaged
// files start from the same bytes and then patch or cut them, so they depend on the header's exact
// byte order. The generator's seed is fixed, so a kind gives the same file on each run.
struct TargaKind {
    const char* name;
    int type;  // 1 mapped, 2 true colour, 3 grey; +8 run-length encoded
    int bits;  // a pixel (an index when mapped)
    // Goes only into the header's descriptor byte and does not change the pixel size: a 32-bit
    // pixel with 0 here still has its fourth byte.
    int alphaBits = 0;
    bool topDown = false;
    // Above 0 it adds a map of 200 entries, so it must go with type 1 or 9, whose pixels are
    // indices into it.
    int mapBits = 0;
    // Negative rather than 0 for none, since 0 is itself a type that gets written.
    int alphaType = -1;  // the extension area's, or none
    bool zeroAlpha = false;
    int idBytes = 0;
};

// Low byte first, as Targa stores its numbers: 611 (0x0263) becomes 0x63, 0x02. Bits above the
// sixteenth are lost, so v must stay below 65536.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Pixels with runs of equal ones (some across rows) and stretches of
// differing ones, so both packet kinds turn up.
std::vector<std::uint8_t> Pixels(int count, int bytes, int mapLength, bool zeroAlpha) {
    std::vector<std::uint8_t> pixels;
    unsigned seed = 7;
    for (int i = 0; i < count; ++i) {
        // The seed stands still in one group of nine pixels out of three. Pixels 0 to 8 are equal,
        // 9 to 26 change, and 27 to 35 repeat 26; at 29 pixels a row, that last run starts in row
        // 0 and ends in row 1.
        if ((i / 9) % 3 != 0 || i == 0) {
            seed = seed * 1103515245U + 12345U;
        }
        for (int b = 0; b < bytes; ++b) {
            // Each byte takes a different window of the seed, so a pixel's channels differ and a
            // swapped order would show. The lowest eight bits are left out, as they repeat on
            // short periods in such a generator.
            auto v = static_cast<std::uint8_t>(seed >> (8 + 3 * b));
            if (mapLength > 0) {
                // Keeps an index inside the map: with 200 entries, 255 becomes 55.
                v = static_cast<std::uint8_t>(v % mapLength);
            }
            if (zeroAlpha && b == bytes - 1) {
                v = 0;
            }
            pixels.push_back(v);
        }
    }
    return pixels;
}

// Takes no row width, so packets run on across row ends. The size of pixels must be a multiple of
// bytes.
std::vector<std::uint8_t> RunLength(const std::vector<std::uint8_t>& pixels, int bytes) {
    std::vector<std::uint8_t> out;
    const auto step = static_cast<std::ptrdiff_t>(bytes);
    const auto count = static_cast<std::ptrdiff_t>(pixels.size()) / step;
    // Does not check its positions, so the loops below test them against count first.
    auto same = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        return std::equal(pixels.begin() + a * step, pixels.begin() + (a + 1) * step,
                          pixels.begin() + b * step);
    };
    for (std::ptrdiff_t i = 0; i < count;) {
        std::ptrdiff_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) {
            ++run;
        }
        if (run > 1) {
            // The top bit marks a run, and the low seven hold its length less one, which is why a
            // packet stops at 128 pixels. Ten equal pixels become 0x89 and one pixel.
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + i * step, pixels.begin() + (i + 1) * step);
        } else {
            // A literal packet grows until the next pixel begins a pair of equal ones, which is
            // left for a run packet. A A A B C C is thus coded as 0x82 A, 0x00 B, 0x81 C. The last
            // pixel has no successor to compare and is taken as it is.
            while (i + run < count && run < 128 &&
                   !(i + run + 1 < count && same(i + run, i + run + 1))) {
                ++run;
            }
            out.push_back(static_cast<std::uint8_t>(run - 1));
            out.insert(out.end(), pixels.begin() + i * step, pixels.begin() + (i + run) * step);
        }
        i += run;
    }
    return out;
}

std::vector<std::uint8_t> Targa(const TargaKind& k, int width = 29, int height = 17) {
    const int mapLength = k.mapBits > 0 ? 200 : 0;
    // Rounds up to whole bytes, so 15-bit pixels and map entries take two.
    const int bytes = (k.bits + 7) / 8, mapBytes = (k.mapBits + 7) / 8;
    std::vector<std::uint8_t> file = {static_cast<std::uint8_t>(k.idBytes),
                                      static_cast<std::uint8_t>(mapLength > 0 ? 1 : 0),
                                      static_cast<std::uint8_t>(k.type)};
    Put16(file, 0);
    Put16(file, static_cast<unsigned>(mapLength));
    file.push_back(static_cast<std::uint8_t>(k.mapBits));
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, static_cast<unsigned>(width));
    Put16(file, static_cast<unsigned>(height));
    file.push_back(static_cast<std::uint8_t>(k.bits));
    // The low four bits hold the alpha depth, and 0x20 says that the first row stored is the top
    // one.
    file.push_back(static_cast<std::uint8_t>(k.alphaBits | (k.topDown ? 0x20 : 0)));
    file.insert(file.end(), static_cast<std::size_t>(k.idBytes), 'i');
    if (mapLength > 0) {
        const std::vector<std::uint8_t> map = Pixels(mapLength, mapBytes, 0, false);
        file.insert(file.end(), map.begin(), map.end());
    }
    // Only these kinds end a pixel with an alpha byte; in a 24-bit one the last byte is a colour.
    const bool zeroAlpha = k.zeroAlpha && (k.bits == 32 || (k.type & 7) == 3);
    std::vector<std::uint8_t> pixels = Pixels(width * height, bytes, mapLength, zeroAlpha);
    if ((k.type & 8) != 0) {
        pixels = RunLength(pixels, bytes);
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    if (k.alphaType >= 0) {
        // Taken before the area is appended, because the footer must give the offset of its first
        // byte.
        const auto extensionAt = static_cast<std::uint32_t>(file.size());
        std::vector<std::uint8_t> extension(495, 0);
        extension[0] = 495 & 0xFF;
        extension[1] = 495 >> 8;
        extension[494] = static_cast<std::uint8_t>(k.alphaType);
        file.insert(file.end(), extension.begin(), extension.end());
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<std::uint8_t>(extensionAt >> (8 * i)));
        }
        // The second offset, of the developer area, is 0 for none. With the signature and its
        // closing zero the footer is 26 bytes, and it must end the file, since readers look for it
        // there.
        file.insert(file.end(), 4, 0);
        const std::string signature = "TRUEVISION-XFILE.";
        file.insert(file.end(), signature.begin(), signature.end());
        file.push_back(0);
    }
    return file;
}

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // test opens it. Opening also empties an older file, which lets the loops below reuse one
    // path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class TargaReading : public testing::TestWithParam<TargaKind> {};

TEST_P(TargaReading, GivesTheGeneralLibrarysLayoutAndBytes) {
    TempDir dir;
    const std::string path = dir / (std::string(GetParam().name) + ".tga");
    Save(path, Targa(GetParam()));
    ExpectReadAsOiio(path);
}

// The values follow the order of TargaKind's fields: mapped32 is type 1 with 8-bit indices, 8
// alpha bits, top row first and 32-bit map entries.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, TargaReading,
    testing::Values(TargaKind{"rgb24", 2, 24}, TargaKind{"rgb24top", 2, 24, 0, true},
                    TargaKind{"rgb24rle", 10, 24}, TargaKind{"rgb24rletop", 10, 24, 0, true},
                    TargaKind{"rgba32", 2, 32, 8}, TargaKind{"rgba32top", 2, 32, 8, true},
                    TargaKind{"rgba32rle", 10, 32, 8}, TargaKind{"rgb32noalphabits", 2, 32, 0},
                    TargaKind{"rgb15", 2, 15}, TargaKind{"rgb16", 2, 16, 1},
                    TargaKind{"rgb16rle", 10, 16, 1, true}, TargaKind{"grey8", 3, 8},
                    TargaKind{"grey8rletop", 11, 8, 0, true}, TargaKind{"greyalpha16", 3, 16, 8},
                    TargaKind{"mapped24", 1, 8, 0, false, 24},
                    TargaKind{"mapped32", 1, 8, 8, true, 32},
                    TargaKind{"mapped16rle", 9, 8, 0, false, 16},
                    TargaKind{"mapped15", 1, 8, 0, false, 15},
                    TargaKind{"withid", 2, 24, 0, false, 0, -1, false, 11},
                    TargaKind{"alphanone", 2, 32, 8, false, 0, 0},
                    TargaKind{"alphaignore", 2, 32, 8, false, 0, 1},
                    TargaKind{"alpharetain", 10, 32, 8, false, 0, 2},
                    TargaKind{"alphastraight", 2, 32, 8, true, 0, 3},
                    TargaKind{"alphapremultiplied", 2, 32, 8, false, 0, 4},
                    TargaKind{"alphazero", 2, 32, 8, false, 0, -1, true},
                    TargaKind{"alphazeroretain", 2, 32, 8, false, 0, 2, true},
                    TargaKind{"greyalphazero", 3, 16, 8, false, 0, 3, true}),
    [](const auto& named) { return std::string(named.param.name); });

// Pictures many times the reader's buffer, so packets and blocks of rows
// cross its refills, read a row and 64 rows at a time.
class LargeTargaReading : public testing::TestWithParam<TargaKind> {};

TEST_P(LargeTargaReading, GivesTheGeneralLibrarysBytesAcrossTheReadBuffer) {
    TempDir dir;
    const std::string path = dir / (std::string(GetParam().name) + ".tga");
    Save(path, Targa(GetParam(), 611, 733));
    const Decoded theirs = ReadByOiio(path);
    // 733 rows are eleven blocks of 64 and one of 29, so a short last block is covered too.
    for (const int strip : {1, 64}) {
        const Decoded ours = ReadByCodec(path, strip);
        ASSERT_GT(ours.layout.width, 0) << path << " was left to the general library";
        EXPECT_TRUE(ours.pixels == theirs.pixels)
            << path << ", " << strip << " rows at a time: " << FirstDifference(ours, theirs);
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrdersPlainAndCoded, LargeTargaReading,
                         testing::Values(TargaKind{"rgb24", 2, 24},
                                         TargaKind{"rgb24top", 2, 24, 0, true},
                                         TargaKind{"rgba32rle", 10, 32, 8},
                                         TargaKind{"rgba32rletop", 10, 32, 8, true},
                                         TargaKind{"rgb16rle", 10, 16, 1, true},
                                         TargaKind{"grey8rletop", 11, 8, 0, true},
                                         TargaKind{"mapped16rle", 9, 8, 0, false, 16},
                                         TargaKind{"mapped32top", 1, 8, 8, true, 32}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(TargaReading, LeavesRightToLeftFilesToTheGeneralLibrary) {
    TempDir dir;
    const std::string path = dir / "mirrored.tga";
    std::vector<std::uint8_t> bytes = Targa({"rgb24", 2, 24});
    // Byte 17 is the descriptor, and 0x10 its right-to-left bit.
    bytes[17] |= 0x10;
    Save(path, bytes);
    EXPECT_FALSE(OpenCommonImage(path));
}

class TruncatedTarga : public testing::TestWithParam<TargaKind> {};

TEST_P(TruncatedTarga, FailsNamingTheFile) {
    TempDir dir;
    const std::string path = dir / "cut.tga";
    const std::vector<std::uint8_t> whole = Targa(GetParam());
    // The cuts fall in the header, just after it, midway and one byte before the end. The kinds
    // used have no footer, so the last byte lost belongs to the pixels. In mapped24, of 1111
    // bytes, both 40 and the half, 555, fall inside the colour map.
    for (const std::size_t keep :
         {std::size_t{5}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
        Save(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)});
        // Stays empty when nothing is thrown, so a cut file that reads without complaint fails the
        // comparison too.
        std::string message;
        try {
            ReadByCodec(path);
        } catch (const Failure& failure) {
            message = failure.what();
        }
        EXPECT_EQ(message, "cannot read " + path + ": the Targa file is truncated") << keep;
    }
}

// A header of the largest size and a few bytes of pixels: refused before
// the rows' memory is taken.
TEST(TruncatedTarga, ClaimingMorePixelsThanTheFileHoldsAllocatesNothing) {
    TempDir dir;
    const std::string path = dir / "huge.tga";
    for (const int type : {2, 10}) {
        std::vector<std::uint8_t> bytes = Targa({"rgba32", type, 32, 8}, 3, 3);
        // Width and height both become 65535, about 17 GB of pixels, while the plain file holds 36
        // bytes of them.
        bytes[12] = bytes[13] = bytes[14] = bytes[15] = 0xFF;
        Save(path, bytes);
        const std::unique_ptr<ImageFileReader> reader = OpenCommonImage(path);
        ASSERT_TRUE(reader);
        // Opening accepts the claimed size; the refusal is due only when rows are read.
        EXPECT_EQ(reader->Layout().width, 65535);
        std::vector<std::byte> row(65535 * 4);
        EXPECT_THROW(reader->ReadRows(0, 1, row.data()), Failure);
    }
}

TEST_P(TruncatedTarga, AnyByteChangedReadsOrFailsNamingTheFile) {
    TempDir dir;
    ExpectEveryDamageRefusedOrRead(dir / "damaged.tga", Targa(GetParam()), 300);
}

// Both parameterised tests of this suite run on these kinds.
INSTANTIATE_TEST_SUITE_P(PlainRunLengthAndMapped, TruncatedTarga,
                         testing::Values(TargaKind{"rgb24", 2, 24},
                                         TargaKind{"rgba32rle", 10, 32, 8},
                                         TargaKind{"mapped24", 1, 8, 0, false, 24}),
                         [](const auto& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace mvs::cli::test
