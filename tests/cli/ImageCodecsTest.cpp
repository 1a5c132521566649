// The choice of reader by a file's first bytes (for Targa, which has none,
// by the extension) and of writer by the extension.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CodecChecks.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli::test {
namespace {

// These tests check how a reader or a writer is picked for a picture file. The writer's choice is
// a table of paths given to CommonOutputFormat, which needs no file on disk. The reader's choice
// needs real files, so Written encodes a small picture in one format and renames it, and
// OpenCommonImage must then accept or refuse the result. Each reader test has a temporary
// directory of its own, so the same names can be used again.
struct OutputCase {
    const char* path;
    const char* format;  // nullptr: not one written here
    bool alpha = true;
};

class CommonOutputs : public testing::TestWithParam<OutputCase> {};

TEST_P(CommonOutputs, AreChosenByTheExtensionInAnyCase) {
    const OutputFormat* format = CommonOutputFormat(GetParam().path);
    if (GetParam().format == nullptr) {
        EXPECT_EQ(format, nullptr);
    } else {
        // Stops the case here on a null format, since the next lines read through the pointer.
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->name, GetParam().format);
        EXPECT_EQ(format->alpha, GetParam().alpha);
    }
}

// Only the last extension of the last path part counts: a.tga.bmp is refused, dir.x/A.PNG is png
// despite the dot in its folder, and tga/a and png have no extension at all.
INSTANTIATE_TEST_SUITE_P(
    Extensions, CommonOutputs,
    testing::Values(OutputCase{"a.png", "png"}, OutputCase{"dir.x/A.PNG", "png"},
                    OutputCase{"a.tga", "targa"}, OutputCase{"a.TgA", "targa"},
                    OutputCase{"a.jpg", "jpeg", false}, OutputCase{"a.JPEG", "jpeg", false},
                    OutputCase{"a.tif", "tiff"}, OutputCase{"a.tiff", "tiff"},
                    OutputCase{"a.exr", "openexr"}, OutputCase{"a.tga.bmp", nullptr},
                    OutputCase{"tga/a", nullptr}, OutputCase{"png", nullptr},
                    OutputCase{"a.dpx", nullptr}));

// A small picture written as `extension`, under `name`.
std::string Written(const TempDir& dir, const std::string& extension, const std::string& name) {
    const PictureShape shape{3, 2, 4, ChannelType::UInt8};
    const std::vector<std::byte> rows(shape.Bytes(), std::byte{200});
    const std::string path = dir / ("made." + extension);
    WriteByCodec(path, shape, ChannelType::UInt8, {}, rows);
    // The file is encoded under its true extension and only then renamed, so that its bytes and
    // its name can disagree.
    std::filesystem::rename(path, dir / name);
    return dir / name;
}

TEST(CommonInputs, AreChosenByTheirSignatureWhateverTheName) {
    TempDir dir;
    EXPECT_TRUE(OpenCommonImage(Written(dir, "png", "picture.tga")));
    EXPECT_TRUE(OpenCommonImage(Written(dir, "png", "picture")));
    // Targa has no signature to go by, so this one keeps its extension, in capitals.
    EXPECT_TRUE(OpenCommonImage(Written(dir, "tga", "picture.TGA")));
    EXPECT_TRUE(OpenCommonImage(Written(dir, "jpg", "picture.png")));
    EXPECT_TRUE(OpenCommonImage(Written(dir, "tif", "picture.exr")));
    EXPECT_TRUE(OpenCommonImage(Written(dir, "exr", "picture.tif")));
}

TEST(CommonInputs, LeaveOtherFilesToTheGeneralLibrary) {
    TempDir dir;
    // Targa bytes under another extension give neither a signature nor a name to go by.
    EXPECT_FALSE(OpenCommonImage(Written(dir, "tga", "picture.png")));
    const std::string bmp = dir / "picture.png";
    std::ofstream(bmp, std::ios::binary) << "BM not a PNG, whatever its name";
    EXPECT_FALSE(OpenCommonImage(bmp));
    const std::string empty = dir / "empty.png";
    // The braces matter: with parentheses this would declare a variable named empty. The temporary
    // stream creates the file and closes it with nothing written.
    std::ofstream{empty};
    EXPECT_FALSE(OpenCommonImage(empty));
}

// Not opened here at all: a pipe would block the reader of its signature.
TEST(CommonInputs, LeaveWhatIsNoRegularFileToTheGeneralPath) {
    TempDir dir;
    // Every name here ends in .tga, so the extension alone would choose the Targa reader.
    std::filesystem::create_directory(dir / "folder.tga");
    EXPECT_FALSE(OpenCommonImage(dir / "folder.tga"));
    ASSERT_EQ(::mkfifo((dir / "pipe.tga").c_str(), 0600), 0);
    EXPECT_FALSE(OpenCommonImage(dir / "pipe.tga"));
    EXPECT_FALSE(OpenCommonImage(dir / "missing.tga"));
}

}  // namespace
}  // namespace mvs::cli::test
