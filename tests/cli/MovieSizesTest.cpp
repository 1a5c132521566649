// Movies of awkward sizes through the real binary, under glibc's heap
// checks: the FFmpeg libraries' converters and codecs work in blocks of
// pixels and rows and write and read past the end of a row or a picture,
// so a frame buffer without their alignment and padding is overrun, or
// left partly unwritten, only at some sizes. Each size is written as a
// movie and read back, twice, with the heap filled with different bytes,
// and the frames read must not depend on them.

#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "cli/Movies.h"
#include "cli/Text.h"
#include "tests/cli/Tool.h"

namespace mvs::cli::test {
namespace {

using OIIO::TypeDesc;

// glibc's heap checking in the tool's process, with fresh and freed memory
// filled with `perturb`. MALLOC_CHECK_ takes effect only through glibc's
// debugging allocator, which sits beside the C library where it is shipped.
std::vector<std::string> HeapChecks(int perturb) {
    // The sanitizer's allocator takes the place of glibc's and checks more;
    // it fills fresh blocks with the byte instead.
    if (kAddressSanitizer) {
        const char* options = std::getenv("ASAN_OPTIONS");
        return {Format("ASAN_OPTIONS={}{}malloc_fill_byte={}:max_malloc_fill_size=1073741824",
                       options ? options : "", options ? ":" : "", perturb)};
    }
    std::vector<std::string> environment = {"MALLOC_CHECK_=3",
                                            Format("MALLOC_PERTURB_={}", perturb)};
    Dl_info libc{};
    if (dladdr(reinterpret_cast<void*>(&free), &libc) != 0 && libc.dli_fname) {
        const std::filesystem::path debug =
            std::filesystem::path(libc.dli_fname).parent_path() / "libc_malloc_debug.so.0";
        if (std::filesystem::exists(debug)) {
            environment.push_back("LD_PRELOAD=" + debug.string());
        }
    }
    return environment;
}

// Every channel varies along both axes, so colour and alpha differ between
// neighbouring pixels and the converters' subsampled chroma sees every
// column.
Picture Pattern(TypeDesc type, int width, int height) {
    return Drawn(type, width, height, [&](int x, int y, int max) {
        const int seed = x * 7919 + y * 104729;
        return std::array<double, 4>{static_cast<double>(seed % (max + 1)),
                                     static_cast<double>((x * max) / width),
                                     static_cast<double>((y * max) / height),
                                     static_cast<double>((seed / 3 + max / 2) % (max + 1))};
    });
}

struct SizeCase {
    const char* name;
    int width, height;
    TypeDesc type;
    const char* container;
};

class MovieSizes : public testing::TestWithParam<SizeCase> {
protected:
    TempDir dir;
};

// Written and read back twice, each time with the heap filled with other
// bytes: every run succeeds, and the frames read are the same.
TEST_P(MovieSizes, WriteAndReadWithoutOverrunsOrUnwrittenPixels) {
    const SizeCase& c = GetParam();
    const std::string layer = dir / "layer.png";
    Write(layer, Pattern(c.type, c.width, c.height));
    for (const int perturb : {165, 90}) {
        const std::string movie = dir / Format("movie{}.{}", perturb, c.container);
        const ToolRun written = RunTool({"sequence", "--layer", layer, "--frames", "2", "--keys",
                                         "0:25,1:75", "--softness", "30", "--out", movie},
                                        HeapChecks(perturb));
        ASSERT_EQ(written.status, 0) << "perturb " << perturb << ": " << written.err;
        const MovieInfo info = ProbeMovie(movie);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frames, 2);
        const ToolRun read =
            RunTool({"sequence", "--layer", movie, "--gradient", "radial", "--keys", "0:0,1:100",
                     "--softness", "20", "--out", dir / Format("p{}_%d.png", perturb)},
                    HeapChecks(perturb));
        ASSERT_EQ(read.status, 0) << "perturb " << perturb << ": " << read.err;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Slurp(dir / Format("p165_{}.png", k)), Slurp(dir / Format("p90_{}.png", k)))
            << "frame " << k << " depends on what the heap held";
    }
}

// Each size through the codec that takes it: H.264 for even sizes (its
// decoded 4:2:0 pictures take swscale's fastest converter), VP9 with alpha
// for odd ones, ProRes 4444 and FFV1 at 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MovieSizes,
    testing::Values(SizeCase{"Mp4_2x2", 2, 2, TypeDesc::UINT8, "mp4"},
                    SizeCase{"Mp4_426x240", 426, 240, TypeDesc::UINT8, "mp4"},
                    SizeCase{"Mp4_250x142", 250, 142, TypeDesc::UINT8, "mp4"},
                    SizeCase{"Mp4_16_bit_426x240", 426, 240, TypeDesc::UINT16, "mp4"},
                    SizeCase{"Webm_1x1", 1, 1, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_3x3", 3, 3, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_1x4", 1, 4, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_4x1", 4, 1, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_33x18", 33, 18, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_97x33", 97, 33, TypeDesc::UINT8, "webm"},
                    SizeCase{"Webm_16_bit_33x18", 33, 18, TypeDesc::UINT16, "webm"},
                    SizeCase{"Webm_1921x1081", 1921, 1081, TypeDesc::UINT8, "webm"},
                    SizeCase{"Mov_16_bit_1x1", 1, 1, TypeDesc::UINT16, "mov"},
                    SizeCase{"Mov_16_bit_97x33", 97, 33, TypeDesc::UINT16, "mov"},
                    SizeCase{"Mov_16_bit_1921x1081", 1921, 1081, TypeDesc::UINT16, "mov"},
                    SizeCase{"Mkv_97x33", 97, 33, TypeDesc::UINT8, "mkv"},
                    SizeCase{"Mkv_16_bit_4x1", 4, 1, TypeDesc::UINT16, "mkv"}),
    [](const auto& test) { return std::string(test.param.name); });

// H.264 in 4:2:0 takes only even sizes: the refusal names the size and
// why, and leaves no movie or temporary file.
class RefusedSizes : public testing::TestWithParam<SizeCase> {
protected:
    TempDir dir;
};

TEST_P(RefusedSizes, EndInAClearError) {
    const SizeCase& c = GetParam();
    std::filesystem::create_directory(dir / "out");
    Write(dir / "layer.png", Pattern(c.type, c.width, c.height));
    const ToolRun run = RunTool({"sequence", "--layer", dir / "layer.png", "--frames", "2",
                                 "--completion", "50", "--out", dir / "out/w.mp4"},
                                HeapChecks(165));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(Format("morvenshutter: error: cannot write {}: the libx264 encoder "
                                  "refused {}x{} yuv420p",
                                  dir / "out/w.mp4", c.width, c.height)),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("width and height divisible by 2"), std::string::npos) << run.err;
    EXPECT_TRUE(EntriesOf(dir.Path() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(OddSizes, RefusedSizes,
                         testing::Values(SizeCase{"Mp4_1x1", 1, 1, TypeDesc::UINT8, "mp4"},
                                         SizeCase{"Mp4_4x1", 4, 1, TypeDesc::UINT8, "mp4"},
                                         SizeCase{"Mp4_1921x1081", 1921, 1081, TypeDesc::UINT16,
                                                  "mp4"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mvs::cli::test
