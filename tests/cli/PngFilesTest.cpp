// The PNG reader against the general image library: every colour type
// and depth read alike, damaged files refused with a message and nothing
// on stderr.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Jobs.h"
#include "tests/cli/CodecChecks.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli::test {
namespace {

// Needed ahead of kGrey, which holds the same value but is declared only after WriteFixture.
constexpr int kGreyType = PNG_COLOR_TYPE_GRAY;

// The kind of PNG to write. The last three fields have defaults, so a case names only what it
// needs, but since the order is fixed, one that wants chunks must spell out both flags first.
struct Fixture {
    const char* name;
    int colour;  // PNG_COLOR_TYPE_*
    int depth;
    bool transparency = false;  // a tRNS chunk
    bool interlaced = false;
    const char* chunks = "";  // "gAMA", "sRGB", "iCCP"
};

// Rows of varied bytes, and for palettes a full palette of the depth's
// entries; tRNS names the first pixel's value, so it takes effect.
void WriteFixture(const std::string& path, const Fixture& f, std::size_t width = 37,
                  std::size_t height = 23) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion returns from this function only, and it can stand here because the
    // function returns void. The caller goes on, and asking for the missing file's size then
    // throws.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 f.depth, f.colour, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // A depth of 2 gives 4 entries and a depth of 8 gives 256. The cap keeps 16-bit fixtures from
    // building 65536 entries, more than a PNG palette may have. Because the palette has an entry
    // for each possible index, random pixel bits cannot point outside it.
    std::vector<png_color> palette(std::size_t{1} << std::min(f.depth, 8));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The casts wrap modulo 256: entry 10 is red 370 - 256 = 114, green 245, blue 100. As 37
        // is odd, the reds of all 256 entries differ, so a wrong index shows in the colour.
        palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                      static_cast<png_byte>(i * i)};
    }
    if (f.colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    const std::size_t channels = f.colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                                 : f.colour == PNG_COLOR_TYPE_RGB        ? 3
                                 : f.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
    // Rows start on a whole byte, so bits are rounded up: 37 grey pixels of one bit take (37 + 7)
    // / 8 = 5 bytes, the last three bits unused.
    const std::size_t rowBytes = (width * channels * static_cast<std::size_t>(f.depth) + 7) / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    // A fixed start makes every run write the same pixels. The unsigned arithmetic wraps by
    // definition, and the byte is taken from bits 16 to 23 because the lowest bits of such a
    // generator repeat after very few steps.
    unsigned seed = 12345;
    for (png_byte& b : pixels) {
        seed = seed * 1103515245U + 12345U;
        b = static_cast<png_byte>(seed >> 16);
    }
    // Some runs of equal pixels, so the transparent colour turns up again.
    for (std::size_t y = 0; y < height; y += 3) {
        // With the usual 23 rows, rows 3, 6 and so on to 21 become row 0, whose first pixel
        // supplies the tRNS colour below.
        std::copy_n(pixels.data(), rowBytes, pixels.data() + rowBytes * y);
    }
    if (f.transparency) {
        if (f.colour == PNG_COLOR_TYPE_PALETTE) {
            // Just over half the entries get an alpha, 3 of 4 or 129 of 256; PNG takes the rest as
            // opaque, so both kinds occur. The values run 0, 5, 10 up to 255 at entry 51, then
            // wrap to 4.
            std::vector<png_byte> alpha(palette.size() / 2 + 1);
            for (std::size_t i = 0; i < alpha.size(); ++i) {
                alpha[i] = static_cast<png_byte>(i * 5);
            }
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        } else {
            png_color_16 key{};
            const unsigned byte0 = pixels[0], byte1 = pixels[1];
            // Sixteen-bit samples are stored high byte first, and below eight bits the leftmost
            // pixel sits in the highest bits: at depth 4 a first byte of 0xA7 gives 0xA.
            const unsigned first = f.depth == 16 ? (byte0 << 8U) | byte1
                                   : f.depth < 8 ? byte0 >> static_cast<unsigned>(8 - f.depth)
                                                 : byte0;
            key.gray = static_cast<png_uint_16>(first);
            if (f.colour == PNG_COLOR_TYPE_RGB) {
                // One or two bytes a sample, RGB having no smaller depths in PNG. The first
                // pixel's green and blue therefore start at bytes 1 and 2, or at 2 and 4.
                const std::size_t step = static_cast<std::size_t>(f.depth) / 8;
                auto at = [&](std::size_t i) {
                    return static_cast<png_uint_16>(
                        step == 2 ? (unsigned{pixels[i]} << 8U) | pixels[i + 1] : pixels[i]);
                };
                key.red = at(0);
                key.green = at(step);
                key.blue = at(2 * step);
            }
            // Outside palettes the chunk holds one colour to be made transparent, so there is no
            // alpha array to pass.
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    const std::string chunks = f.chunks;
    if (chunks.find("gAMA") != std::string::npos) {
        // Deliberately away from the 1/2.2 that goes with sRGB, so the two chunks give a reader
        // different gammas.
        png_set_gAMA(png, info, 1.0 / 1.8);
    }
    if (chunks.find("sRGB") != std::string::npos) {
        // Sets the matching gAMA and cHRM values together with sRGB, so such a file carries more
        // chunks than its case names.
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    if (chunks.find("iCCP") != std::string::npos) {
        // The least profile libpng lets through: a header and no tags.
        std::vector<png_byte> profile(132, 0);
        auto put = [&](std::size_t at, const char* four) { std::memcpy(&profile[at], four, 4); };
        // The 132 bytes are a 128-byte header and a four-byte tag count left at zero. The length
        // stands big-endian in the first four bytes, so it fits in byte 3 alone.
        profile[3] = 132;
        profile[8] = 2;
        put(12, "mntr");
        // libpng checks that the profile's colour space suits the image, so grey files and colour
        // files need different words here.
        put(16, f.colour == kGreyType ? "GRAY" : "RGB ");
        put(20, "XYZ ");
        put(36, "acsp");
        const png_byte d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
        std::memcpy(&profile[68], d50, sizeof d50);
        png_set_iCCP(png, info, "profile", 0, profile.data(), 132);
    }
    // Writes the header and the chunks that come before the pixels, so every png_set call above
    // has to be made first.
    png_write_info(png, info);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + rowBytes * y;
    }
    // Takes all rows at once and makes the Adam7 passes by itself, so interlaced fixtures need no
    // loop of their own.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last bytes; the tests open the path as soon as this returns.
    std::fclose(file);
}

class PngReading : public testing::TestWithParam<Fixture> {};

TEST_P(PngReading, GivesTheGeneralLibrarysLayoutAndBytes) {
    TempDir dir;
    const std::string path = dir / (std::string(GetParam().name) + ".png");
    WriteFixture(path, GetParam());
    // The chunks asked for are in the file, or the case proves nothing.
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (const char* chunk : {"gAMA", "sRGB", "iCCP", "tRNS"}) {
        // Chunk types stand as plain letters in a PNG, so a text search finds them. Only wanted
        // ones are checked: an extra one is no error, since sRGB brings gAMA along.
        const bool wanted = std::string(GetParam().chunks).find(chunk) != std::string::npos ||
                            (GetParam().transparency && std::string(chunk) == "tRNS");
        if (wanted) {
            EXPECT_NE(bytes.find(chunk), std::string::npos) << chunk;
        }
    }
    ExpectReadAsOiio(path);
}

constexpr int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
              kRgb = PNG_COLOR_TYPE_RGB, kRgba = PNG_COLOR_TYPE_RGB_ALPHA,
              kPalette = PNG_COLOR_TYPE_PALETTE;

// Transparency is asked for only with grey, RGB and palette, because PNG forbids tRNS where pixels
// already carry alpha.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, PngReading,
    testing::Values(
        Fixture{"grey1", kGrey, 1}, Fixture{"grey2", kGrey, 2}, Fixture{"grey4", kGrey, 4},
        Fixture{"grey8", kGrey, 8}, Fixture{"grey16", kGrey, 16},
        Fixture{"greyalpha8", kGreyAlpha, 8}, Fixture{"greyalpha16", kGreyAlpha, 16},
        Fixture{"rgb8", kRgb, 8}, Fixture{"rgb16", kRgb, 16}, Fixture{"rgba8", kRgba, 8},
        Fixture{"rgba16", kRgba, 16}, Fixture{"palette1", kPalette, 1},
        Fixture{"palette4", kPalette, 4}, Fixture{"palette8", kPalette, 8},
        Fixture{"palette8trns", kPalette, 8, true}, Fixture{"palette2trns", kPalette, 2, true},
        Fixture{"grey8trns", kGrey, 8, true}, Fixture{"grey4trns", kGrey, 4, true},
        Fixture{"grey16trns", kGrey, 16, true}, Fixture{"rgb8trns", kRgb, 8, true},
        Fixture{"rgb16trns", kRgb, 16, true}, Fixture{"rgba8adam7", kRgba, 8, false, true},
        Fixture{"grey1adam7", kGrey, 1, false, true},
        Fixture{"palette8trnsadam7", kPalette, 8, true, true},
        Fixture{"rgb16adam7", kRgb, 16, false, true},
        Fixture{"rgb8gama", kRgb, 8, false, false, "gAMA"},
        Fixture{"rgba16srgb", kRgba, 16, false, false, "sRGB"},
        Fixture{"rgb8iccp", kRgb, 8, false, false, "iCCP"},
        Fixture{"grey16iccp", kGrey, 16, false, false, "iCCP"}),
    [](const auto& named) { return std::string(named.param.name); });

// Bytes of a good file, cut or overwritten.
struct Damage {
    const char* name;
    bool cut;               // the file ends at `at`, else 16 bytes there are flipped
    std::ptrdiff_t at = 0;  // from the end when negative
};

class DamagedPng : public testing::TestWithParam<Damage> {};

TEST_P(DamagedPng, FailsNamingTheFileAndPrintsNothing) {
    TempDir dir;
    const std::string path = dir / "damaged.png";
    // Of 64 rows, 22 are equal, which leaves 43 different ones of 256 bytes: some 11000 bytes of
    // noise that hardly compress. Offsets of 2000 and 3000 from the end thus fall well inside the
    // pixel data.
    WriteFixture(path, {"rgba8", kRgba, 8}, 64, 64);
    std::vector<char> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const Damage& d = GetParam();
    // The sum is made in signed numbers before the cast, so -12 in a file of 11200 bytes becomes
    // 11188.
    const auto at = static_cast<std::size_t>(
        d.at < 0 ? static_cast<std::ptrdiff_t>(bytes.size()) + d.at : d.at);
    if (d.cut) {
        bytes.resize(at);
    } else {
        for (std::size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            // Exclusive or with a nonzero constant is sure to change each byte, where writing a
            // fixed value might leave one as it was.
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        }
    }
    // The stream is a temporary that closes at the end of the statement, so the damaged bytes are
    // in the file before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Captures the process's stderr itself, so text printed from inside a C library is caught as
    // well as the tool's own.
    testing::internal::CaptureStderr();
    // Stays empty if the read succeeds, and the prefix check below then fails; each of these
    // damages must therefore be refused.
    std::string message;
    try {
        ReadByCodec(path);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the prefix.
    EXPECT_EQ(message.rfind("cannot read " + path + ": ", 0), 0U) << message;
}

TEST(DamagedPng, AnyByteChangedReadsOrFailsNamingTheFile) {
    TempDir dir;
    // Two unlike roads through the decoder: wide samples with their own alpha in plain rows, and
    // palette indices with tRNS in Adam7 passes.
    for (const Fixture& kind :
         {Fixture{"rgba16", kRgba, 16}, Fixture{"palette8adam7", kPalette, 8, true, true}}) {
        const std::string path = dir / "good.png";
        WriteFixture(path, kind);
        std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ExpectEveryDamageRefusedOrRead(dir / "damaged.png", bytes, 300);
    }
}

// A cut at 20 ends inside the header chunk, just after the width. The closing chunk is 12 bytes,
// so cutting at -12 removes exactly that and keeps all the pixels. Flipping 16 bytes from 16
// changes the 13 bytes of header data and three of their checksum.
INSTANTIATE_TEST_SUITE_P(CutOrOverwritten, DamagedPng,
                         testing::Values(Damage{"InTheHeader", true, 20},
                                         Damage{"InThePixels", true, -2000},
                                         Damage{"BeforeTheEnd", true, -12},
                                         Damage{"HeaderBytes", false, 16},
                                         Damage{"PixelBytes", false, -3000}),
                         [](const auto& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace mvs::cli::test
