// The common formats' own writers against the general library: rows of
// every type, stored as 8 or 16 bits, read back to exactly the pixels of
// the file the general library writes from the same rows.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <OpenImageIO/imageio.h>

#include "cli/CheckedFile.h"
#include "cli/ImageCodecs.h"
#include "tests/cli/CodecChecks.h"
#include "tests/cli/FormatFiles.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli {
namespace {

using test::TempDir;

// Wide enough that every 16-bit value, and a float on each side of every
// rounding edge of 8 and 16 bits, is among the rows.
constexpr int kWidth = 256, kHeight = 512;

// Gives one float sample. The index i runs over 0 to 65535 in each half of 256 rows, so the first
// half visits every 16-bit edge once per channel and the second visits each of the 256 8-bit edges
// once a row. Shifting by c keeps the channels of a pixel from all getting the same treatment.
float EdgeFloat(int x, int y, int c) {
    static const float kSpecial[] = {-1.0f,
                                     -0.0f,
                                     0.0f,
                                     1.0f,
                                     1.5f,
                                     1e30f,
                                     70000.0f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::denorm_min(),
                                     0.5f / 255.0f,
                                     0.5f / 65535.0f,
                                     254.5f / 255.0f,
                                     6e-8f};
    const int i = (y % 256) * kWidth + x;
    // About one sample in 97 is a special value instead of an edge. With i = 97 and c = 0 the
    // index is (1 + 0) % 16 = 1, which picks -0.0f.
    if ((i + c) % 97 == 0) {
        return kSpecial[(i / 97 + c) % 16];
    }
    // The first half at 16-bit edges, the second at 8-bit ones; the nudge
    // puts a value just below, on, or just above the edge.
    const float edge = y < 256 ? (static_cast<float>(i) + 0.5f) / 65535.0f
                               : (static_cast<float>(i % 256) + 0.5f) / 255.0f;
    // The first half moves -1 to 1 steps. The second adds -2 to 2 by row, giving -3 to 3, so its
    // repeated edges are tried at different distances. At y = 257, x = 1, c = 0, i is 257 and the
    // nudge is 1 - 1 = 0, which leaves 1.5/255 exactly on the edge.
    const int nudge = (i + c) % 3 - 1 + (y >= 256 ? (i / 256) % 5 - 2 : 0);
    float value = edge;
    for (int n = 0; n < std::abs(nudge); ++n) {
        // Each step is one representable float. The upward target is 2 because the last edges,
        // 65535.5/65535 and 255.5/255, already lie above 1.
        value = std::nextafter(value, nudge < 0 ? 0.0f : 2.0f);
    }
    return value;
}

// Fills a picture with a fixed pattern, so both writers get identical input and a failure repeats
// on the next run.
Picture Rows(ChannelType type, int channels) {
    Picture rows({kWidth, kHeight, channels, type});
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int i = (y % 256) * kWidth + x;
                if (type == ChannelType::UInt8) {
                    // The cast wraps modulo 256. As 7 is odd, the 256 columns of a row hold every
                    // byte value once in each channel.
                    rows.At<std::uint8_t>(x, y)[c] = static_cast<std::uint8_t>(i * 7 + c * 31 + y);
                } else if (type == ChannelType::UInt16) {
                    // Each half holds all 65536 values in every channel, the second half shifted
                    // by one. The cast wraps: x = 255, y = 255, c = 1 gives 65535 + 4099 = 69634,
                    // stored as 4098.
                    rows.At<std::uint16_t>(x, y)[c] =
                        static_cast<std::uint16_t>(i + c * 4099 + y / 256);
                } else {
                    rows.At<float>(x, y)[c] = EdgeFloat(x, y, c);
                }
            }
        }
    }
    return rows;
}

using Creator = std::unique_ptr<ImageFileWriter> (*)(const PictureShape&, ChannelType,
                                                     const WriteSettings&, CheckedFile&);

// One combination to write: `rows` is the sample type handed to the writer, `stored` the type
// asked of the file.
struct WriteCase {
    // Becomes the test's name in gtest, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    std::string name;
    const char* extension;
    Creator create;
    ChannelType rows;
    int channels;
    ChannelType stored;
};

// Crosses 3 formats, 3 row types, 3 or 4 channels and 2 stored types into 36 cases. A name such as
// Jpeg_UInt83_as_UInt8 reads as UInt8 rows of 3 channels stored as UInt8.
std::vector<WriteCase> WriteCases() {
    struct Format {
        const char* name;
        const char* extension;
        Creator create;
    };
    const Format formats[] = {
        {"Jpeg", ".jpg", CreateJpeg}, {"Tiff", ".tif", CreateTiff}, {"Exr", ".exr", CreateExr}};
    const std::pair<const char*, ChannelType> types[] = {{"UInt8", ChannelType::UInt8},
                                                         {"UInt16", ChannelType::UInt16},
                                                         {"Float", ChannelType::Float}};
    std::vector<WriteCase> cases;
    for (const Format& format : formats) {
        for (const auto& [rowsName, rows] : types) {
            for (const int channels : {3, 4}) {
                for (const auto& [storedName, stored] : types) {
                    // The one table serves both row and stored types, and Float is wanted only as
                    // a row type.
                    if (stored == ChannelType::Float) {
                        continue;
                    }
                    cases.push_back({std::string(format.name) + "_" + rowsName +
                                         std::to_string(channels) + "_as_" + storedName,
                                     format.extension, format.create, rows, channels, stored});
                }
            }
        }
    }
    return cases;
}

// The file as the tool had the general library write it.
void WriteWithGeneralLibrary(const std::string& path, const Picture& rows, ChannelType stored) {
    auto output = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(output);
    // Formats without alpha are handed the colour only.
    const int channels = output->supports("alpha") ? rows.Channels() : 3;
    OIIO::ImageSpec header(rows.Width(), rows.Height(), channels, test::OiioType(stored));
    // Declares the colour as not multiplied by alpha, so the library need not treat it as
    // premultiplied.
    header.attribute("oiio:UnassociatedAlpha", 1);
    if (std::string_view(output->format_name()) == "openexr") {
        header.attribute("compression", "zip:1");
    }
    ASSERT_TRUE(output->open(path, header)) << output->geterror();
    // The step between pixels is that of the full picture, even when the file takes three
    // channels, so a fourth sample is passed over rather than read as the next pixel's red. The
    // row step is left to the library, which takes the rows to lie back to back.
    ASSERT_TRUE(output->write_image(test::OiioType(rows.Type()), rows.Row(0),
                                    static_cast<OIIO::stride_t>(rows.Shape().PixelBytes())))
        << output->geterror();
    ASSERT_TRUE(output->close());
}

// Writes through the writer under test. The descriptor is opened and closed here, and the close
// waits until the block has destroyed both the writer and the CheckedFile using it.
void WriteWithOurs(const std::string& path, const WriteCase& c, const Picture& rows) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        CheckedFile file(path, fd);
        std::unique_ptr<ImageFileWriter> writer = c.create(rows.Shape(), c.stored, {}, file);
        ASSERT_NE(writer, nullptr);
        // Strips of a size no format's own blocks divide.
        constexpr int kStrip = 37;
        // The end row is exclusive and the pointer is to the strip's first row. With 512 rows
        // there are 14 calls, the last covering the 31 rows from 481 to 512.
        for (int y = 0; y < kHeight; y += kStrip) {
            ASSERT_TRUE(writer->WriteRows(y, std::min(y + kStrip, kHeight), rows.Row(y)))
                << writer->Reason();
        }
        ASSERT_TRUE(writer->Finish()) << writer->Reason();
        // The writer goes before the flush, so that anything it does to the file on destruction is
        // counted. Error is read last, to include a failure of the flush itself.
        writer.reset();
        file.Flush();
        EXPECT_EQ(file.Error(), 0);
    }
    ::close(fd);
}

class CommonWriters : public testing::TestWithParam<WriteCase> {};

TEST_P(CommonWriters, StoreThePixelsTheGeneralLibraryStores) {
    const WriteCase& c = GetParam();
    const Picture rows = Rows(c.rows, c.channels);
    TempDir directory;
    const std::string theirs = directory / (std::string("theirs") + c.extension);
    const std::string ours = directory / (std::string("ours") + c.extension);
    WriteWithGeneralLibrary(theirs, rows, c.stored);
    testing::internal::CaptureStderr();
    WriteWithOurs(ours, c, rows);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const test::Decoded expected = test::ReadByOiio(theirs);
    // Both files pass through the same reader, so the test compares decoded pixels and leaves the
    // files' bytes free to differ.
    const test::Decoded got = test::ReadByOiio(ours);
    EXPECT_EQ(got.layout.channels, expected.layout.channels);
    EXPECT_EQ(got.layout.type, expected.layout.type);
    // Compared inside EXPECT_TRUE so that a failure prints the first difference instead of whole
    // pictures.
    EXPECT_TRUE(got.pixels == expected.pixels) << test::FirstDifference(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CommonWriters, testing::ValuesIn(WriteCases()),
                         [](const auto& test) { return test.param.name; });

// A disk that takes nothing: each writer either refuses or leaves the
// error for the file's owner to find, and no library prints about it.
class FullDisk : public testing::TestWithParam<WriteCase> {};

TEST_P(FullDisk, LeavesTheFailureToBeSeenAndPrintsNothing) {
    const WriteCase& c = GetParam();
    const Picture rows = Rows(c.rows, c.channels);
    // This device opens normally but fails every write with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Capture begins before the file object exists and ends after the close, so output from
    // destructors is caught too.
    testing::internal::CaptureStderr();
    bool accepted = true;
    int error = 0;
    {
        CheckedFile file("/dev/full", fd);
        std::unique_ptr<ImageFileWriter> writer = c.create(rows.Shape(), c.stored, {}, file);
        // Finish runs only if the rows were accepted. Both may succeed while bytes are still
        // buffered, which is why acceptance alone does not fail the test.
        accepted = writer->WriteRows(0, kHeight, rows.Row(0)) && writer->Finish();
        if (!accepted) {
            EXPECT_FALSE(writer->Reason().empty());
        }
        writer.reset();
        file.Flush();
        // Copied out because the file object is gone by the time the result is checked.
        error = file.Error();
    }
    ::close(fd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Either route will do, a refusal or a recorded error; only a failure that shows in neither is
    // wrong.
    EXPECT_TRUE(!accepted || error != 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk,
                         testing::Values(WriteCase{"Jpeg", ".jpg", CreateJpeg, ChannelType::UInt8,
                                                   3, ChannelType::UInt8},
                                         WriteCase{"Tiff", ".tif", CreateTiff, ChannelType::UInt16,
                                                   4, ChannelType::UInt16},
                                         WriteCase{"Exr", ".exr", CreateExr, ChannelType::Float, 4,
                                                   ChannelType::UInt16}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace mvs::cli
