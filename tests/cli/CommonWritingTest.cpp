// The common formats' writers against the general image library: rows
// of every type, stored at either depth, read back as its own files do.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CodecChecks.h"
#include "tests/cli/TempDir.h"

namespace mvs::cli::test {
namespace {

// Values that find out a conversion's rounding: exact halves of a step,
// either side of them, out of range, infinite and not numbers.
std::vector<float> Probes() {
    std::vector<float> values = {0.0F,
                                 -0.0F,
                                 -1.0F,
                                 -0.5F,
                                 1.0F,
                                 1.5F,
                                 1e30F,
                                 -1e30F,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min()};
    for (const float steps : {255.0F, 65535.0F}) {
        for (int k = 0; k < 300; ++k) {
            const float half = (static_cast<float>(k) + 0.5F) / steps;
            values.push_back(half);
            values.push_back(std::nextafter(half, 0.0F));
            values.push_back(std::nextafter(half, 2.0F));
            values.push_back(static_cast<float>(k) / steps);
        }
        for (int k = 0; k < 40; ++k) {
            values.push_back(1.0F - (static_cast<float>(k) + 0.5F) / steps);
        }
    }
    unsigned seed = 99;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525U + 1013904223U;
        values.push_back(static_cast<float>(seed >> 8) / static_cast<float>(1U << 24) * 1.2F -
                         0.1F);
    }
    // The general library turns a float whose product with 255 is the
    // float just below a half into 0 or 1 by where it falls in a batch.
    std::erase_if(values, [](float v) { return v * 255.0F == std::nextafter(0.5F, 0.0F); });
    return values;
}

// Rows of `type`: floats cycling through `probes`; every 16-bit value
// once in 65536 values (an odd multiplier permutes them); bytes mixed.
std::vector<std::byte> RowsOf(const PictureShape& shape, const std::vector<float>& probes) {
    std::vector<std::byte> rows(shape.Bytes());
    const std::size_t values = shape.Bytes() / BytesOf(shape.type);
    for (std::size_t i = 0; i < values; ++i) {
        const float v = probes[i % probes.size()];
        if (shape.type == ChannelType::Float) {
            std::memcpy(rows.data() + 4 * i, &v, 4);
        } else if (shape.type == ChannelType::UInt16) {
            const auto w = static_cast<std::uint16_t>(i * 40503U);
            std::memcpy(rows.data() + 2 * i, &w, 2);
        } else {
            rows[i] = static_cast<std::byte>((i * 2654435761U) >> 11);
        }
    }
    return rows;
}

struct WriteCase {
    const char* extension;
    int channels;
    ChannelType type, stored;
    int level = 6;
};

class CommonWriting : public testing::TestWithParam<WriteCase> {};

TEST_P(CommonWriting, ReadsBackAsTheGeneralLibrarysFile) {
    const WriteCase& c = GetParam();
    TempDir dir;
    // Wide enough for every 16-bit value in four channels, and a width
    // that is no multiple of a vector's lanes.
    const PictureShape shape{131, 127, c.channels, c.type};
    const std::vector<std::byte> rows = RowsOf(shape, Probes());
    const WriteSettings settings{c.level};
    const std::string ours = dir / (std::string("ours.") + c.extension);
    const std::string theirs = dir / (std::string("theirs.") + c.extension);
    WriteByCodec(ours, shape, c.stored, settings, rows);
    WriteByOiio(theirs, shape, c.stored, settings, rows);
    const Decoded expected = ReadByOiio(theirs);
    const Decoded back = ReadByOiio(ours);
    ExpectSameLayout(back.layout, expected.layout);
    EXPECT_TRUE(back.pixels == expected.pixels) << FirstDifference(back, expected);
    const Decoded ownBack = ReadByCodec(ours);
    ExpectSameLayout(ownBack.layout, expected.layout);
    EXPECT_TRUE(ownBack.pixels == expected.pixels) << FirstDifference(ownBack, expected);
}

// OpenEXR compresses blocks of rows on several threads; the file must be
// the one a single thread writes, held rows and all.
TEST(CommonWriting, ExrOnSeveralThreadsIsTheOneThreadsFile) {
    TempDir dir;
    const PictureShape shape{131, 611, 4, ChannelType::Float};
    const std::vector<std::byte> rows = RowsOf(shape, Probes());
    auto written = [&](int threads) {
        WriteSettings settings;
        settings.threads = threads;
        const std::string path = dir / ("threads" + std::to_string(threads) + ".exr");
        WriteByCodec(path, shape, ChannelType::Float, settings, rows);
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    };
    const std::string one = written(1);
    ASSERT_FALSE(one.empty());
    for (const int threads : {2, 7, 64}) {
        EXPECT_TRUE(written(threads) == one) << threads << " threads";
    }
}

std::vector<WriteCase> WriteCases() {
    std::vector<WriteCase> cases;
    for (const char* extension : {"png", "tga"}) {
        for (const int channels : {3, 4}) {
            for (const ChannelType type :
                 {ChannelType::UInt8, ChannelType::UInt16, ChannelType::Float}) {
                for (const ChannelType stored : {ChannelType::UInt8, ChannelType::UInt16}) {
                    cases.push_back({extension, channels, type, stored});
                }
            }
        }
    }
    for (const int level : {0, 1, 9}) {
        cases.push_back({"png", 4, ChannelType::Float, ChannelType::UInt16, level});
    }
    return cases;
}

std::string TypeName(ChannelType type) {
    return type == ChannelType::UInt8 ? "UInt8" : type == ChannelType::UInt16 ? "UInt16" : "Float";
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, CommonWriting, testing::ValuesIn(WriteCases()),
                         [](const auto& named) {
                             const WriteCase& c = named.param;
                             return std::string(c.extension) + "_" + std::to_string(c.channels) +
                                    "_" + TypeName(c.type) + "_as_" + TypeName(c.stored) +
                                    "_level" + std::to_string(c.level);
                         });

}  // namespace
}  // namespace mvs::cli::test
