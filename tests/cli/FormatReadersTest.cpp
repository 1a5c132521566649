// The common formats' own readers against the general library: for every
// kind of file they read, the same layout and the same bytes in every row;
// every other kind left to the general library; damaged files a clear
// failure, silent on stderr.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "cli/ImageCodecs.h"
#include "tests/cli/CodecChecks.h"
#include "tests/cli/FormatFiles.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli {
namespace {

using test::ExrVariant;
using test::JpegVariant;
using test::TempDir;
using test::TiffVariant;

using Opener = std::unique_ptr<ImageFileReader> (*)(const std::string&);

// The writer is kept as a function and run inside the test, so building the table creates no
// files. When ours is false, the opener is expected to return null.
struct ReadCase {
    const char* name;
    const char* extension;
    std::function<void(const std::string&)> write;
    bool ours = true;  // read here, or left to the general library
};

Opener OpenerOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    // Anything but .jpg and .tif goes to the OpenEXR reader, so a case with a new extension needs
    // a branch here.
    return extension == ".jpg" ? OpenJpeg : extension == ".tif" ? OpenTiff : OpenExr;
}

// The closure holds its own copy of the variant, since it runs long after the table is built. The
// concrete parameter type lets a case name only the fields it changes, as in {.hSampling = 1,
// .vSampling = 1}.
auto Jpeg(JpegVariant variant) {
    return [variant](const std::string& path) { test::WriteJpegFile(path, variant); };
}
auto Tiff(TiffVariant variant) {
    return [variant](const std::string& path) { test::WriteTiffFile(path, variant); };
}
auto Exr(ExrVariant variant) {
    return [variant](const std::string& path) { test::WriteExrFile(path, variant); };
}

TiffVariant TiffOf(std::uint16_t bits, std::uint16_t format, std::uint16_t samples,
                   std::uint16_t photometric, int extra) {
    // Fields not given here keep their defaults: uncompressed strips of 8 rows, one page,
    // little-endian, samples side by side.
    TiffVariant variant;
    variant.bits = bits;
    variant.format = format;
    variant.samples = samples;
    variant.photometric = photometric;
    variant.extra = extra;
    return variant;
}

template <class Variant, class Change>
Variant With(Variant variant, Change change) {
    // The variant came in by value, so the change touches a copy, and shared constants such as
    // kRgba8 stay as they are for the other cases.
    change(variant);
    return variant;
}

// These constants are initialised at run time in the order they are written, so they must stay
// above the tables that copy them.
const TiffVariant kRgba8 = TiffOf(8, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA);
const TiffVariant kRgba16 =
    TiffOf(16, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA);
const TiffVariant kRgbaFloat =
    TiffOf(32, SAMPLEFORMAT_IEEEFP, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA);
// The numbers are those of Imf::PixelType, to which WriteExrFile casts them.
constexpr int kUint = 0, kHalf = 1, kFloat = 2;

// Names become part of the test names, so they must be unique and made of letters, digits and
// underscores. A final false marks a kind that the reader must decline.
const ReadCase kReadCases[] = {
    // JPEG
    {"JpegGrey", ".jpg", Jpeg({.components = 1, .hSampling = 1, .vSampling = 1})},
    {"Jpeg444", ".jpg", Jpeg({.hSampling = 1, .vSampling = 1})},
    {"Jpeg422", ".jpg", Jpeg({.hSampling = 2, .vSampling = 1})},
    {"Jpeg420", ".jpg", Jpeg({})},
    {"Jpeg440", ".jpg", Jpeg({.hSampling = 1, .vSampling = 2})},
    {"JpegProgressive", ".jpg", Jpeg({.progressive = true})},
    {"JpegRestartMarkers", ".jpg", Jpeg({.restartRows = 1})},
    {"JpegStoredRgb", ".jpg", Jpeg({.hSampling = 1, .vSampling = 1, .storedRgb = true})},
    {"JpegCmyk", ".jpg", Jpeg({.components = 4, .hSampling = 1, .vSampling = 1}), false},
    // TIFF: types and channels
    {"TiffGrey8", ".tif", Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, -1))},
    {"TiffGreyAlpha16", ".tif",
     Tiff(TiffOf(16, SAMPLEFORMAT_UINT, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA))},
    {"TiffGreyFloat", ".tif", Tiff(TiffOf(32, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK, -1))},
    {"TiffRgb8", ".tif", Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, -1))},
    {"TiffRgb16", ".tif", Tiff(TiffOf(16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, -1))},
    {"TiffRgbaUnassociated8", ".tif", Tiff(kRgba8)},
    {"TiffRgbaAssociated8", ".tif",
     Tiff(With(kRgba8, [](TiffVariant& v) { v.extra = EXTRASAMPLE_ASSOCALPHA; }))},
    {"TiffRgbaAssociated16", ".tif",
     Tiff(With(kRgba16, [](TiffVariant& v) { v.extra = EXTRASAMPLE_ASSOCALPHA; }))},
    {"TiffRgbaFloat", ".tif", Tiff(kRgbaFloat)},
    {"TiffBigEndian16", ".tif", Tiff(With(kRgba16, [](TiffVariant& v) { v.bigEndian = true; }))},
    {"TiffBigEndianFloat", ".tif",
     Tiff(With(kRgbaFloat, [](TiffVariant& v) { v.bigEndian = true; }))},
    // TIFF: layouts
    {"TiffPlanes8", ".tif", Tiff(With(kRgba8, [](TiffVariant& v) { v.planes = true; }))},
    {"TiffPlanesFloat", ".tif", Tiff(With(kRgbaFloat, [](TiffVariant& v) { v.planes = true; }))},
    {"TiffOneStrip", ".tif", Tiff(With(kRgba8, [](TiffVariant& v) { v.rowsPerStrip = 1000; }))},
    {"TiffRowStrips", ".tif", Tiff(With(kRgba16, [](TiffVariant& v) { v.rowsPerStrip = 1; }))},
    {"TiffTiles", ".tif", Tiff(With(kRgba8, [](TiffVariant& v) { v.tile = 16; }))},
    {"TiffTilesPlanes16", ".tif",
     Tiff(With(kRgba16,
               [](TiffVariant& v) {
                   // A side of 32 gives 3 x 2 tiles per plane, 24 for the four planes, and the
                   // right and bottom ones are only partly filled.
                   v.tile = 32;
                   v.planes = true;
               }))},
    {"TiffTwoPages", ".tif", Tiff(With(kRgba8, [](TiffVariant& v) { v.pages = 2; }))},
    // TIFF: compressions
    {"TiffLzwPredictor", ".tif",
     Tiff(With(kRgba16,
               [](TiffVariant& v) {
                   // The horizontal predictor stores differences between the same sample of
                   // neighbouring pixels, so 100, 103 is kept as 100, 3. A reader has to add them
                   // up again as 16-bit values.
                   v.compression = COMPRESSION_LZW;
                   v.predictor = PREDICTOR_HORIZONTAL;
               }))},
    {"TiffDeflateFloatPredictor", ".tif",
     Tiff(With(kRgbaFloat,
               [](TiffVariant& v) {
                   v.compression = COMPRESSION_ADOBE_DEFLATE;
                   // This predictor rearranges the bytes of floating-point samples before
                   // differencing, so it is valid only with the IEEE float format that kRgbaFloat
                   // has.
                   v.predictor = PREDICTOR_FLOATINGPOINT;
               }))},
    {"TiffPackBits", ".tif",
     Tiff(With(kRgba8, [](TiffVariant& v) { v.compression = COMPRESSION_PACKBITS; }))},
    {"TiffZstdTiles", ".tif",
     Tiff(With(kRgba8,
               [](TiffVariant& v) {
                   // This case needs a libtiff built with zstd support.
                   v.compression = COMPRESSION_ZSTD;
                   v.tile = 16;
               }))},
    // TIFF: left to the general library
    {"TiffBilevel", ".tif", Tiff(TiffOf(1, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, -1)),
     false},
    {"TiffPalette", ".tif", Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_PALETTE, -1)), false},
    {"TiffCmyk", ".tif", Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_SEPARATED, -1)), false},
    {"TiffMinIsWhite", ".tif", Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISWHITE, -1)),
     false},
    {"TiffSigned16", ".tif", Tiff(TiffOf(16, SAMPLEFORMAT_INT, 3, PHOTOMETRIC_RGB, -1)), false},
    {"TiffHalf", ".tif", Tiff(TiffOf(16, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB, -1)), false},
    {"TiffUnspecifiedExtra", ".tif",
     Tiff(With(kRgba8, [](TiffVariant& v) { v.extra = EXTRASAMPLE_UNSPECIFIED; })), false},
    {"TiffTwoExtras", ".tif",
     Tiff(TiffOf(8, SAMPLEFORMAT_UINT, 5, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA)), false},
    {"TiffTurned", ".tif",
     Tiff(With(kRgba8, [](TiffVariant& v) { v.orientation = ORIENTATION_BOTRIGHT; })), false},
    // OpenEXR
    {"ExrHalfRgba", ".exr",
     Exr({.channels = {{"A", kHalf}, {"B", kHalf}, {"G", kHalf}, {"R", kHalf}}})},
    {"ExrFloatRgb", ".exr", Exr({.channels = {{"B", kFloat}, {"G", kFloat}, {"R", kFloat}}})},
    {"ExrMixedTypes", ".exr",
     Exr({.channels = {{"A", kFloat}, {"B", kHalf}, {"G", kHalf}, {"R", kHalf}}})},
    {"ExrY", ".exr", Exr({.channels = {{"Y", kHalf}}})},
    {"ExrYA", ".exr", Exr({.channels = {{"A", kHalf}, {"Y", kHalf}}})},
    {"ExrWindowAway", ".exr",
     Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}, .left = -7, .top = 12})},
    {"ExrTiled", ".exr",
     Exr({.channels = {{"A", kHalf}, {"B", kHalf}, {"G", kHalf}, {"R", kHalf}},
          .left = 3,
          .top = -5,
          .tiled = true})},
    {"ExrMultiPart", ".exr",
     Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}, .parts = 2}), false},
    {"ExrUint", ".exr", Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kUint}}}), false},
    {"ExrSubsampled", ".exr",
     Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}, .xSampling = 2}), false},
    {"ExrLayered", ".exr",
     Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}, {"Z", kFloat}}}), false},
    {"ExrRedGreen", ".exr", Exr({.channels = {{"G", kHalf}, {"R", kHalf}}}), false},
};

class CommonReaders : public testing::TestWithParam<ReadCase> {};

TEST_P(CommonReaders, GiveTheGeneralLibrarysRowsOrLeaveTheFileToIt) {
    const ReadCase& c = GetParam();
    TempDir directory;
    const std::string path = directory / (std::string("file") + c.extension);
    // The file is written before stderr is captured, so that only what opening and reading print
    // counts against the test.
    c.write(path);
    testing::internal::CaptureStderr();
    std::unique_ptr<ImageFileReader> reader = OpenerOf(path)(path);
    // The check works both ways: a reader that takes a file meant for the general library fails
    // just like one that declines its own.
    ASSERT_EQ(reader != nullptr, c.ours);
    if (reader) {
        const test::Decoded reference = test::ReadByOiio(path);
        test::ExpectSameLayout(reader->Layout(), reference.layout);
        // Strips that straddle the file's own strips, tiles and blocks.
        for (const int strip : {1, 7, 64}) {
            // A fresh reader for each strip height starts from a newly opened file, so state left
            // by one pass cannot help or spoil the next. With strips of 7, rows 7 to 14 cross from
            // the file's first 8-row strip into its second.
            std::unique_ptr<ImageFileReader> again = OpenerOf(path)(path);
            // Comparing bytes rather than floats lets NaN match itself and tells -0 from 0.
            // EXPECT_TRUE also keeps a mismatch from printing both buffers, 12060 bytes for 8-bit
            // RGBA.
            EXPECT_TRUE(test::ReadAllRows(*again, strip) == reference.pixels) << strip << " rows";
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, CommonReaders, testing::ValuesIn(kReadCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Damaged files: cut short at several places, or with bytes overwritten.
struct DamageCase {
    // A case needs a fraction below 1: it is the length kept when cutting, and the starting point
    // when scribbling.
    const char* name;
    const char* extension;
    std::function<void(const std::string&)> write;
    double keep;    // of the file's length
    bool scribble;  // overwrite the middle instead of cutting
};

// The cuts fall from near the start to near the end, so that failures can arise while opening as
// well as while reading rows.
const DamageCase kDamageCases[] = {
    {"JpegHeaderOnly", ".jpg", Jpeg({}), 0.05, false},
    {"JpegHalf", ".jpg", Jpeg({}), 0.5, false},
    {"JpegNearlyAll", ".jpg", Jpeg({}), 0.97, false},
    {"JpegProgressiveHalf", ".jpg", Jpeg({.progressive = true}), 0.5, false},
    {"JpegScribbled", ".jpg", Jpeg({.restartRows = 1}), 0.5, true},
    {"TiffHeaderOnly", ".tif", Tiff(kRgba8), 0.01, false},
    {"TiffHalf", ".tif", Tiff(kRgba8), 0.5, false},
    {"TiffDeflateHalf", ".tif",
     Tiff(With(kRgba16, [](TiffVariant& v) { v.compression = COMPRESSION_ADOBE_DEFLATE; })), 0.5,
     false},
    {"TiffDeflateScribbled", ".tif",
     Tiff(With(kRgba16, [](TiffVariant& v) { v.compression = COMPRESSION_ADOBE_DEFLATE; })), 0.5,
     true},
    {"TiffTilesHalf", ".tif", Tiff(With(kRgba8, [](TiffVariant& v) { v.tile = 16; })), 0.5, false},
    {"ExrHeaderOnly", ".exr", Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}}), 0.05,
     false},
    {"ExrHalf", ".exr", Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}}), 0.5, false},
    {"ExrScribbled", ".exr", Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}}), 0.5,
     true},
    {"ExrTiledHalf", ".exr",
     Exr({.channels = {{"B", kHalf}, {"G", kHalf}, {"R", kHalf}}, .tiled = true}), 0.5, false},
};

class DamagedFiles : public testing::TestWithParam<DamageCase> {};

void Damage(const std::string& path, double keep, bool scribble) {
    const auto size = std::filesystem::file_size(path);
    // The product is rounded down: half of a 1001-byte file is 500, so the first 500 bytes stay,
    // or overwriting starts at byte 500.
    const auto at = static_cast<std::uintmax_t>(static_cast<double>(size) * keep);
    if (!scribble) {
        std::filesystem::resize_file(path, at);
        return;
    }
    // "r+b" opens the file for changes without emptying it, as "wb" would. The length stays the
    // same as long as 64 bytes follow the position.
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, static_cast<long>(at), SEEK_SET);
    for (int i = 0; i < 64; ++i) {
        // The bytes run 0, 37, 74, up to 222, then 6, the same on every run. They stay below 253,
        // so no 0xFF, which begins a JPEG marker, is written.
        std::fputc(i * 37 % 253, file);
    }
    std::fclose(file);
}

TEST_P(DamagedFiles, FailNamingTheFileAndPrintNothing) {
    const DamageCase& c = GetParam();
    TempDir directory;
    const std::string path = directory / (std::string("file") + c.extension);
    c.write(path);
    Damage(path, c.keep, c.scribble);
    // Capture starts once the file is written and damaged, so it covers the reader alone.
    testing::internal::CaptureStderr();
    std::string message;
    try {
        // Opening and reading share the try block because either may be the step that notices the
        // damage.
        std::unique_ptr<ImageFileReader> reader = OpenerOf(path)(path);
        // Null would mean that the file was left to the general library, whereas a damaged file of
        // a supported kind must be reported here.
        ASSERT_NE(reader, nullptr);
        test::ReadAllRows(*reader, 16);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // rfind with position 0 can match only at the start, so this tests for the prefix. If nothing
    // was thrown, the message is still empty and the check fails.
    EXPECT_EQ(message.rfind("cannot read " + path + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, testing::ValuesIn(kDamageCases),
                         [](const auto& test) { return std::string(test.param.name); });

// libtiff's messages belong to the file they are about, on whichever
// thread it is read.
TEST(CommonReaders, KeepEachFilesMessageOnManyThreads) {
    TempDir directory;
    constexpr int kFiles = 8;
    // All files are written and damaged before any thread starts, so the threads only read them.
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = directory / ("file" + std::to_string(i) + ".tif");
        test::WriteTiffFile(
            path, With(kRgba8, [](TiffVariant& v) { v.compression = COMPRESSION_ADOBE_DEFLATE; }));
        Damage(path, 0.5, true);
    }
    // The vector has its full size before the threads start and is not resized. Each thread writes
    // only its own element, so no lock is needed.
    std::vector<std::string> messages(kFiles);
    std::vector<std::thread> threads;
    // The capture redirects stderr for the whole process, so it begins before the first thread and
    // is collected after the last has joined.
    testing::internal::CaptureStderr();
    for (int i = 0; i < kFiles; ++i) {
        // The index is copied because the loop variable changes while the threads run. The rest is
        // held by reference and outlives them, as they are joined below.
        threads.emplace_back([&, i] {
            const std::string path = directory / ("file" + std::to_string(i) + ".tif");
            // Repeated rounds make it likely that reads of different files overlap. A later
            // failure replaces the earlier message, so the last one is checked.
            for (int round = 0; round < 20; ++round) {
                try {
                    // Asking for 45 rows, the height of the file, reads the picture in one
                    // request. The reader is a temporary, so it is closed at the end of the
                    // statement and opened anew in the next round.
                    test::ReadAllRows(*OpenTiff(path), 45);
                } catch (const Failure& failure) {
                    messages[static_cast<std::size_t>(i)] = failure.what();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining comes before the messages are read, which makes the threads' writes visible
        // here, and before the directory goes out of scope.
        thread.join();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = directory / ("file" + std::to_string(i) + ".tif");
        // The prefix holds this file's own number, so a message about file3.tif that ended up in
        // the slot of file5.tif would fail.
        EXPECT_EQ(messages[static_cast<std::size_t>(i)].rfind("cannot read " + path + ": ", 0), 0u)
            << messages[static_cast<std::size_t>(i)];
    }
}

}  // namespace
}  // namespace mvs::cli
