// The frame's road: a composite handed over in strips is the composite of
// the whole, whatever the strips' heights, in every way of compositing;
// and each text opens the kind of input or output it names.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Compositing.h"
#include "cli/FrameSink.h"
#include "cli/FrameSource.h"
#include "cli/HostImages.h"
#include "cli/Pixels.h"
#include "tests/cli/OiioPictures.h"

namespace mvs::cli {
namespace {

// A rendered frame with every alpha from none to whole in plenty.
hostsim::Image Rendered(bool deep, int width, int height) {
    hostsim::Image image(width, height, deep);
    std::mt19937 engine(5);
    // The engine's result type may be wider than 32 bits, though its values are not; the cast
    // keeps the arithmetic below in 32 bits.
    auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    // Whole is 32768 in a deep pixel, not 65535, so there are 32769 levels and random values are
    // taken modulo max + 1.
    const std::uint32_t max = deep ? 32768u : 255u;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pick = random() % 4;
            // A quarter of the pixels are fully clear, a quarter fully opaque, and the rest take
            // any alpha. Left to chance alone, the two ends would hardly turn up in 16 bits.
            const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? max : random() % (max + 1);
            if (deep) {
                // Alpha comes first in the pixel. Values in braces are evaluated from left to
                // right, so the random numbers go to the same channels with every compiler.
                // Colours are drawn without regard to alpha and may exceed it.
                image.At16(x, y) = Pixel16{static_cast<std::uint16_t>(a),
                                           static_cast<std::uint16_t>(random() % (max + 1)),
                                           static_cast<std::uint16_t>(random() % (max + 1)),
                                           static_cast<std::uint16_t>(random() % (max + 1))};
            } else {
                image.At8(x, y) =
                    Pixel8{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(random() % 256),
                           static_cast<std::uint8_t>(random() % 256),
                           static_cast<std::uint8_t>(random() % 256)};
            }
        }
    }
    return image;
}

Picture Background(OIIO::TypeDesc type, int width, int height) {
    OIIO::ImageBuf picture(OIIO::ImageSpec(width, height, 4, type));
    std::mt19937 engine(9);
    auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    std::vector<float> values(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Of each eight values the fourth is set to 1: value 3 is the alpha of pixel 0, while
        // value 7, the alpha of pixel 1, stays random. So every other pixel is opaque and the rest
        // may be partly clear, in steps of 1/999.
        values[i] = i % 4 == 3 && i % 8 == 3 ? 1.0f : static_cast<float>(random() % 1000) / 999;
    }
    picture.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, values.data());
    return PictureOf(picture);
}

// Every value of a picture as floats.
std::vector<float> Values(const Picture& tools) {
    // Floats give pictures of any type one form to compare in. Nothing is lost by it: each 8-bit
    // or 16-bit code becomes a float of its own, so equal floats mean equal codes.
    const OIIO::ImageBuf picture = test::ImageOf(tools);
    std::vector<float> values(picture.spec().image_pixels() *
                              static_cast<std::size_t>(picture.spec().nchannels));
    picture.get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, values.data());
    return values;
}

// One way of compositing. A case sets a background or a flatten colour or neither, not both;
// channels is 3 only where flattening drops the alpha.
struct CompositeCase {
    const char* name;
    bool deep;
    std::optional<OIIO::TypeDesc> background;  // --over, of this type
    std::optional<Flatten> flatten;
    int channels;  // of what the sink is handed
};

const CompositeCase kCompositeCases[] = {
    {"As_rendered_8", false, std::nullopt, std::nullopt, 4},
    {"As_rendered_16", true, std::nullopt, std::nullopt, 4},
    {"Over_in_integers_8", false, OIIO::TypeDesc::UINT8, std::nullopt, 4},
    {"Over_in_integers_16_over_8", true, OIIO::TypeDesc::UINT8, std::nullopt, 4},
    {"Over_in_floats", true, OIIO::TypeDesc::FLOAT, std::nullopt, 4},
    {"Flattened_colour_only", false, std::nullopt, Flatten{{20, 40, 60}, false}, 3},
    {"Flattened_opaque_alpha_16", true, std::nullopt, Flatten{{200, 0, 9}, true}, 4},
};

class Composite : public testing::TestWithParam<CompositeCase> {};

TEST_P(Composite, InStripsIsTheWholeOnesRows) {
    const CompositeCase& c = GetParam();
    // Strips of 4 and of 7 rows both leave a last strip of a single row, as 29 = 7 * 4 + 1.
    constexpr int kWidth = 13, kHeight = 29;
    const hostsim::Image rendered = Rendered(c.deep, kWidth, kHeight);
    // The picture is a local that outlives the strips, because Composited gets only its address
    // and the rows are asked for later.
    const Picture under = c.background ? Background(*c.background, kWidth, kHeight) : Picture();
    const FrameStrips strips = Composited(rendered, c.background ? &under : nullptr, c.flatten);
    EXPECT_EQ(strips.header.channels, c.channels);
    // The type follows the depth of the rendered frame alone, even over a background of floats.
    EXPECT_EQ(strips.header.type, c.deep ? ChannelType::UInt16 : ChannelType::UInt8);

    // The whole by the rules themselves.
    const Picture plain = FromHostByRows(rendered);
    Picture whole = plain;
    if (c.background) {
        // An empty result means the integer way does not take this pair of pictures, and the float
        // way is used instead. The expected picture is thus made with the same preference for
        // integers.
        std::optional<Picture> integers = OverInIntegers(plain, under);
        whole = integers ? std::move(*integers) : Over(plain, under);
    } else if (c.flatten) {
        whole = OverColour(plain, c.flatten->under, c.flatten->keepAlphaChannel);
    }
    const std::vector<float> expected = Values(whole);
    for (const int rows : {1, 4, 7, kHeight}) {
        std::vector<float> gathered;
        for (int top = 0; top < kHeight; top += rows) {
            // The end row is exclusive and is cut to the frame: with 4 rows a strip, the last call
            // asks for rows 28 to 29.
            const Picture strip = strips.rows(top, std::min(top + rows, kHeight));
            ASSERT_EQ(strip.Channels(), c.channels);
            const std::vector<float> values = Values(strip);
            gathered.insert(gathered.end(), values.begin(), values.end());
        }
        // Comparing the whole vectors checks the length too, so a missing, repeated or misplaced
        // row fails as surely as a wrong value.
        EXPECT_EQ(gathered, expected) << rows << " rows a strip";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Composite, testing::ValuesIn(kCompositeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The files are asked for through a function, so sources and sinks are opened while the test runs,
// and a throw there fails that one test instead of ending the program at start-up.
struct KindCase {
    const char* name;
    std::function<std::vector<std::string>()> files;  // of frames 2..3
    std::vector<std::string> expected;
};

SinkRequest Output(const char* text, bool perFrameFiles, std::int32_t outStart = 0) {
    SinkRequest request;
    request.text = text;
    request.perFrameFiles = perFrameFiles;
    request.outStart = outStart;
    return request;
}

// The start of 10 and the size of 8 by 4 are fixed here; the expected file numbers and the map's
// size below depend on them.
SourceRequest Input(const char* text, bool patterns, bool maps) {
    SourceRequest request;
    request.text = text;
    request.role = "gradient";
    request.patternsAllowed = patterns;
    request.mapsAllowed = maps;
    request.start = 10;
    request.width = 8;
    request.height = 4;
    return request;
}

const KindCase kKindCases[] = {
    {"Pattern_output_from_out_start",
     [] {
         // Frames count from 0 and the out start is added: 5 + 2 = 7 and 5 + 3 = 8, padded to four
         // digits.
         return OpenSink(Output("f_%04d.png", true, 5))->Files({2, 3});
     },
     {"f_0007.png", "f_0008.png"}},
    {"One_image_output_even_with_a_placeholder",
     [] {
         // Without one file a frame the text is taken as it stands, so both frames name the same
         // file, placeholder and all.
         return OpenSink(Output("f_%d.png", false))->Files({2, 3});
     },
     {"f_%d.png", "f_%d.png"}},
    {"Movie_output_is_one_file",
     [] {
         // The list has one entry for two frames, although one file a frame was asked for.
         return OpenSink(Output("w.mkv", true))->Files({2, 3});
     },
     {"w.mkv"}},
    {"Pattern_input_from_start",
     [] {
         // The request's start is added to the frame's number: 10 + 2 = 12.
         return OpenSource(Input("in_%d.png", true, false))->Files({2, 3});
     },
     {"in_12.png", "in_13.png"}},
    {"Built_in_map_reads_no_file",
     [] {
         return OpenSource(Input("radial", false, true))->Files({2, 3});
     },
     {}},
};

class Kinds : public testing::TestWithParam<KindCase> {};

TEST_P(Kinds, FollowTheText) {
    EXPECT_EQ(GetParam().files(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Kinds, testing::ValuesIn(kKindCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A plain test can share the name Kinds with the fixture class, because the parameterised suite is
// registered as Texts/Kinds.
TEST(Kinds, AreRefusedWhereTheCommandDoesNotTakeThem) {
    // Without patterns or maps the text is an image file, which must exist.
    EXPECT_THROW(OpenSource(Input("in_%d.png", false, false)), Failure);
    // The same word opens a built-in map below; here maps are not allowed, so it counts only as a
    // file name.
    EXPECT_THROW(OpenSource(Input("radial", false, false)), Failure);
    // One file a frame needs a placeholder.
    EXPECT_THROW(OpenSink(Output("f.png", true)), Failure);
    const std::unique_ptr<FrameSource> map = OpenSource(Input("radial", false, true));
    // A map has no file to take a size from, so it reports the width and height of the request.
    EXPECT_EQ(map->SizeAt(0), (std::pair{8, 4}));
}

}  // namespace
}  // namespace mvs::cli
