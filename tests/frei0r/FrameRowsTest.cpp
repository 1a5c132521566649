// The plug-in's rows against the plain rules they stand for: each channel
// through the tool's 8-bit rule into the host, and out by reordering the
// rendered row and cli::OverPixels over the incoming one, for every code
// this processor runs. Rows of every length around the vector width, so
// the tails and the blocks that fall back are both seen.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/OverRule.h"
#include "cli/Pixels.h"
#include "frei0r/FrameRows.h"

namespace mvs::frei0r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the rows hold, as RGBA8888 bytes for both the rendered layer and the
// incoming clip.
enum class Content {
    Random,              // any value in any channel, alpha included
    OpaqueIncoming,      // any layer over an opaque clip, as decoded video is
    WipedOverOpaque,     // runs of whole, gone and soft pixels over an opaque clip
    GoneOverTransparent  // the layer gone over an incoming clip with holes
};

struct Case {
    const char* name;
    Content content;
    std::size_t pixels;
    bool inPlace;  // out is the incoming row
};

const Case kCases[] = {
    {"Empty", Content::Random, 0, false},
    {"OnePixel", Content::Random, 1, false},
    {"ShortOfABlock", Content::Random, 7, false},
    {"OneBlock", Content::Random, 8, false},
    {"BlockAndTail", Content::Random, 9, false},
    {"RandomRow", Content::Random, 1923, false},
    {"RandomInPlace", Content::Random, 1923, true},
    {"OverOpaque", Content::OpaqueIncoming, 1921, false},
    {"OverOpaqueInPlace", Content::OpaqueIncoming, 1921, true},
    {"Wiped", Content::WipedOverOpaque, 4099, false},
    {"GoneOverHoles", Content::GoneOverTransparent, 1027, false},
};

struct Rows {
    Bytes layer, incoming;
};

Rows Make(const Case& c) {
    std::mt19937 random(static_cast<std::uint32_t>(c.pixels) * 7919u +
                        static_cast<std::uint32_t>(c.content));
    std::uniform_int_distribution<int> byte(0, 255);
    const auto next = [&] { return static_cast<std::uint8_t>(byte(random)); };
    Rows rows{Bytes(c.pixels * 4), Bytes(c.pixels * 4)};
    for (std::size_t i = 0; i < c.pixels * 4; ++i) {
        rows.layer[i] = next();
        rows.incoming[i] = next();
    }
    for (std::size_t p = 0; p < c.pixels; ++p) {
        std::uint8_t& af = rows.layer[4 * p + 3];
        std::uint8_t& ab = rows.incoming[4 * p + 3];
        switch (c.content) {
            case Content::Random:
                break;
            case Content::OpaqueIncoming:
                ab = 255;
                break;
            case Content::WipedOverOpaque: {
                // Runs of 13 pixels: whole, gone, then soft; blocks of 8
                // see every mix of them.
                const std::size_t run = p / 13 % 3;
                af = run == 0 ? 255 : run == 1 ? 0 : af;
                ab = 255;
                break;
            }
            case Content::GoneOverTransparent:
                af = 0;
                ab = p % 5 == 0 ? 0 : ab;
                break;
        }
    }
    return rows;
}

// The layer's bytes in the host's form by the tool's rule, channel by channel.
std::vector<Pixel8> PlainHost(const Bytes& rgba) {
    std::vector<Pixel8> host(rgba.size() / 4);
    for (std::size_t p = 0; p < host.size(); ++p) {
        const auto channel = [&](std::size_t c) {
            return static_cast<std::uint8_t>(cli::HostFrom8(rgba[4 * p + c], false));
        };
        host[p] = Pixel8{channel(3), channel(0), channel(1), channel(2)};
    }
    return host;
}

Bytes PlainOver(const std::vector<Pixel8>& rendered, const Bytes& incoming) {
    Bytes layer(incoming.size()), out(incoming.size());
    for (std::size_t p = 0; p < rendered.size(); ++p) {
        layer[4 * p] = rendered[p].red;
        layer[4 * p + 1] = rendered[p].green;
        layer[4 * p + 2] = rendered[p].blue;
        layer[4 * p + 3] = rendered[p].alpha;
    }
    cli::OverPixels(layer.data(), incoming.data(), out.data(), rendered.size());
    return out;
}

Bytes HostBytes(const std::vector<Pixel8>& host) {
    Bytes bytes;
    for (const Pixel8& p : host) {
        bytes.insert(bytes.end(), {p.alpha, p.red, p.green, p.blue});
    }
    return bytes;
}

void SkipUnrunnable(RowCode code) {
    if (code == RowCode::Avx2 && RowCodeOfThisCpu() != RowCode::Avx2) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
}

class FrameRowsTest : public ::testing::TestWithParam<std::tuple<Case, RowCode>> {};

TEST_P(FrameRowsTest, IntoTheHostAsThePlainRule) {
    const auto& [c, code] = GetParam();
    SkipUnrunnable(code);
    const Rows rows = Make(c);
    std::vector<Pixel8> host(c.pixels, Pixel8{1, 2, 3, 4});
    RowToHost(rows.layer.data(), host.data(), c.pixels, code);
    EXPECT_EQ(HostBytes(host), HostBytes(PlainHost(rows.layer)));
}

TEST_P(FrameRowsTest, OverTheIncomingRowAsThePlainRule) {
    const auto& [c, code] = GetParam();
    SkipUnrunnable(code);
    const Rows rows = Make(c);
    // The layer's bytes stand for a rendered row in the host's form.
    const std::vector<Pixel8> rendered = PlainHost(rows.layer);
    const Bytes expected = PlainOver(rendered, rows.incoming);
    Bytes incoming = rows.incoming, out(c.pixels * 4, 0x5a);
    std::uint8_t* target = c.inPlace ? incoming.data() : out.data();
    RowOver(rendered.data(), incoming.data(), target, c.pixels, code);
    EXPECT_EQ(c.inPlace ? incoming : out, expected);
    if (!c.inPlace) {
        EXPECT_EQ(incoming, rows.incoming) << "the incoming row was written";
    }
}

std::string CodeName(const ::testing::TestParamInfo<RowCode>& info) {
    return info.param == RowCode::Avx2 ? "Avx2" : "Plain";
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Case, RowCode>>& info) {
    return std::get<0>(info.param).name +
           CodeName(::testing::TestParamInfo<RowCode>(std::get<1>(info.param), info.index));
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameRowsTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(RowCode::Plain, RowCode::Avx2)),
                         Name);

// Over an opaque clip the rows take a shortcut of the rule's division:
// every layer value, incoming value and layer alpha, in every channel.
class OverOpaqueTest : public ::testing::TestWithParam<RowCode> {};

TEST_P(OverOpaqueTest, EveryValueAndAlphaAsThePlainRule) {
    const RowCode code = GetParam();
    SkipUnrunnable(code);
    constexpr std::size_t kPixels = 256 * 256;
    std::vector<Pixel8> rendered(kPixels);
    Bytes incoming(kPixels * 4), out(kPixels * 4);
    for (std::uint32_t af = 0; af < 256; ++af) {
        for (std::size_t p = 0; p < kPixels; ++p) {
            const auto cf = static_cast<std::uint8_t>(p >> 8), cb = static_cast<std::uint8_t>(p);
            // Each channel its own value, so a channel taken for another shows.
            rendered[p] =
                Pixel8{static_cast<std::uint8_t>(af), cf, static_cast<std::uint8_t>(cf ^ 0x5a),
                       static_cast<std::uint8_t>(255 - cf)};
            incoming[4 * p] = cb;
            incoming[4 * p + 1] = static_cast<std::uint8_t>(cb ^ 0xa5);
            incoming[4 * p + 2] = static_cast<std::uint8_t>(255 - cb);
            incoming[4 * p + 3] = 255;
        }
        RowOver(rendered.data(), incoming.data(), out.data(), kPixels, code);
        ASSERT_EQ(out, PlainOver(rendered, incoming)) << "layer alpha " << af;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, OverOpaqueTest, ::testing::Values(RowCode::Plain, RowCode::Avx2),
                         CodeName);

}  // namespace
}  // namespace mvs::frei0r
