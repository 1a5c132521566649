// The built-in wipe maps: where each is 0 and where 1, its symmetries, and
// noise that repeats for a seed and is the same integers everywhere.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Maps.h"
#include "cli/Options.h"

namespace mvs::cli {
namespace {

constexpr int kW = 40, kH = 20;
constexpr int kNearZero = 1700, kNearOne = 65535 - 1700;  // within a pixel of the edges

struct Defining {
    const char* name;
    const char* map;
    // (pixels) → what must hold, with a message
    std::function<void(const MapPixels&)> check;
};

int Diff(int a, int b) {
    return std::abs(a - b);
}

void ExpectMirrored(const MapPixels& m, bool acrossX, bool acrossY, int tolerance) {
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const int mx = acrossX ? m.width - 1 - x : x, my = acrossY ? m.height - 1 - y : y;
            ASSERT_LE(Diff(m.At(x, y), m.At(mx, my)), tolerance) << x << "," << y;
        }
    }
}

const Defining kDefining[] = {
    {"Linear_left_to_right", "linear",
     [](const MapPixels& m) {
         for (int y = 0; y < m.height; ++y) {
             EXPECT_LT(m.At(0, y), kNearZero);
             EXPECT_GT(m.At(m.width - 1, y), kNearOne);
             // Opposite pixels add up to one.
             for (int x = 0; x < m.width; ++x) {
                 EXPECT_LE(Diff(m.At(x, y) + m.At(m.width - 1 - x, y), 65535), 1);
             }
         }
     }},
    {"Linear_90_top_to_bottom", "linear:angle=90",
     [](const MapPixels& m) {
         EXPECT_LT(m.At(7, 0), 65535 / m.height);
         EXPECT_GT(m.At(7, m.height - 1), 65535 - 65535 / m.height);
         ExpectMirrored(m, true, false, 0);
     }},
    {"Linear_180_right_to_left", "linear:angle=180",
     [](const MapPixels& m) {
         EXPECT_GT(m.At(0, 3), kNearOne);
         EXPECT_LT(m.At(m.width - 1, 3), kNearZero);
     }},
    {"Radial_zero_at_the_centre_one_at_the_corners", "radial",
     [](const MapPixels& m) {
         // A pixel's centre is within one pixel (1/22 of the way) of them.
         EXPECT_LT(m.At(m.width / 2, m.height / 2), 3000);
         EXPECT_GT(m.At(0, 0), 65535 - 3000);
         EXPECT_GT(m.At(m.width - 1, m.height - 1), 65535 - 3000);
         ExpectMirrored(m, true, false, 0);
         ExpectMirrored(m, false, true, 0);
     }},
    {"Radial_moved_centre", "radial:cx=0,cy=0",
     [](const MapPixels& m) {
         EXPECT_LT(m.At(0, 0), kNearZero);
         EXPECT_GT(m.At(m.width - 1, m.height - 1), kNearOne);
     }},
    {"Clock_from_twelve_clockwise", "clock",
     [](const MapPixels& m) {
         const int top = 0, cx = m.width / 2;
         EXPECT_LT(m.At(cx, top), kNearZero * 2);                        // just past twelve
         EXPECT_GT(m.At(cx - 1, top), 65535 - kNearZero * 2);            // just before it
         EXPECT_NEAR(m.At(m.width - 1, m.height / 2), 65535 / 4, 2000);  // three o'clock
         EXPECT_NEAR(m.At(cx, m.height - 1), 65535 / 2, 2000);           // six
     }},
    {"Clock_start_90", "clock:start=90",
     [](const MapPixels& m) {
         EXPECT_LT(m.At(m.width - 1, m.height / 2), kNearZero * 4);
         EXPECT_NEAR(m.At(0, m.height / 2 - 1), 65535 / 2, 2000);
     }},
    {"Clock_counter_clockwise_mirrors_clockwise", "clock:ccw",
     [](const MapPixels& m) {
         const MapPixels cw = DrawMapPixels("clock:cw", m.width, m.height);
         for (int y = 0; y < m.height; ++y) {
             for (int x = 0; x < m.width; ++x) {
                 ASSERT_EQ(m.At(x, y), cw.At(m.width - 1 - x, y)) << x << "," << y;
             }
         }
     }},
    {"Diamond_zero_centre_one_corners", "diamond",
     [](const MapPixels& m) {
         EXPECT_LT(m.At(m.width / 2, m.height / 2), kNearZero * 2);
         EXPECT_GT(m.At(0, 0), 65535 - kNearZero * 3);
         // Half way along an edge is half way.
         EXPECT_NEAR(m.At(m.width / 2, 0), 65535 / 2, 2000);
         ExpectMirrored(m, true, true, 0);
     }},
    {"Box_zero_centre_one_at_every_edge", "box",
     [](const MapPixels& m) {
         EXPECT_LT(m.At(m.width / 2, m.height / 2), kNearZero * 4);
         for (int x = 0; x < m.width; ++x) {
             EXPECT_GT(m.At(x, 0), 65535 - kNearZero * 4);
         }
         for (int y = 0; y < m.height; ++y) {
             EXPECT_GT(m.At(0, y), 65535 - 4000);
         }
         ExpectMirrored(m, true, true, 0);
     }},
    {"Blinds_repeat_count_times", "blinds:count=4",
     [](const MapPixels& m) {
         for (int x = 0; x + m.width / 4 < m.width; ++x) {
             EXPECT_LE(Diff(m.At(x, 2), m.At(x + m.width / 4, 2)), 1) << x;
         }
         EXPECT_LT(m.At(0, 2), kNearZero * 4);
         EXPECT_GT(m.At(m.width / 4 - 1, 2), 65535 - kNearZero * 4);
     }},
    {"Checker_alternates_halves", "checker:size=10",
     [](const MapPixels& m) {
         for (int y = 0; y < m.height; ++y) {
             for (int x = 0; x < m.width; ++x) {
                 const bool late = (x / 10 + y / 10) % 2 == 1;
                 ASSERT_EQ(m.At(x, y) >= 32768, late) << x << "," << y;
             }
         }
         EXPECT_EQ(m.At(0, 0), m.At(0, 9));  // each square swept left to right
         EXPECT_LT(m.At(0, 0), m.At(9, 0));
     }},
    {"Wheel_red_at_twelve_white_at_centre", "wheel",
     [](const MapPixels& m) {
         EXPECT_EQ(m.At(m.width / 2, 0, 0), 65535);
         EXPECT_LT(m.At(m.width / 2, 0, 1), 8000);  // 3 degrees past red
         EXPECT_LT(m.At(m.width / 2, 0, 2), 4000);
         for (int c = 0; c < 3; ++c) {
             EXPECT_GT(m.At(m.width / 2, m.height / 2, c), 60000);
         }
         // Half a turn on: cyan.
         EXPECT_LT(m.At(m.width / 2 - 1, m.height - 1, 0), 4000);
         EXPECT_EQ(m.At(m.width / 2 - 1, m.height - 1, 2), 65535);
     }},
};

class MapValues : public testing::TestWithParam<Defining> {};

TEST_P(MapValues, HoldTheirDefiningValues) {
    const MapPixels m = DrawMapPixels(GetParam().map, kW, kH);
    ASSERT_EQ(m.rgb.size(), static_cast<std::size_t>(kW * kH * 3));
    if (std::string(GetParam().map) != "wheel") {
        for (std::size_t i = 0; i < m.rgb.size(); i += 3) {
            ASSERT_TRUE(m.rgb[i] == m.rgb[i + 1] && m.rgb[i] == m.rgb[i + 2]) << "grey";
        }
    }
    GetParam().check(m);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapValues, testing::ValuesIn(kDefining),
                         [](const auto& test) { return std::string(test.param.name); });

// Bands drawn side by side meet without a seam: every kind, at a size of
// several bands and an odd height, is the one-thread drawing value for value.
TEST_P(MapValues, AreTheSameDrawnOnManyThreads) {
    constexpr int kWide = 1031, kTall = 1023;
    EXPECT_EQ(DrawMapPixels(GetParam().map, kWide, kTall, 7).rgb,
              DrawMapPixels(GetParam().map, kWide, kTall).rgb);
}

// Every value of every kind, as a digest: a map is part of a render's
// pixels, and the arithmetic that draws it (the order of its operations, a
// value worked out once for all pixels rather than at each) may not move
// a value by a step. Recorded from the drawing at the time of writing.
struct Digest {
    const char* map;
    std::uint64_t digest;
};

std::uint64_t Fnv1a(const std::vector<std::uint16_t>& values) {
    std::uint64_t hash = 14695981039346656037u;
    for (const std::uint16_t v : values) {
        for (const int byte : {v & 0xff, v >> 8}) {
            hash = (hash ^ static_cast<std::uint64_t>(byte)) * 1099511628211u;
        }
    }
    return hash;
}

TEST(MapDigests, AreThoseRecorded) {
    const Digest recorded[] = {
        {"linear", 17917909828696019265u},
        {"linear:angle=-137.5", 13358734910960470769u},
        {"radial:cx=0.2,cy=0.9", 10858491486519726066u},
        {"clock:start=-45.5,ccw", 15695100155323520217u},
        {"clock:start=90,cw", 16861593558577400127u},
        {"diamond", 10379223325633142473u},
        {"box", 9446611609311525821u},
        {"blinds:count=13.5,angle=77", 9299367955762282420u},
        {"checker:size=7.5", 18187415908299308468u},
        {"noise:scale=9,seed=3", 2419726064485459337u},
        {"wheel", 7371468553718133652u},
    };
    for (const Digest& d : recorded) {
        EXPECT_EQ(Fnv1a(DrawMapPixels(d.map, 333, 77).rgb), d.digest) << d.map;
    }
}

TEST(NoiseMap, RepeatsForASeedAndIsSmooth) {
    const MapPixels a = DrawMapPixels("noise:scale=8,seed=5", kW, kH);
    EXPECT_EQ(a.rgb, DrawMapPixels("noise:seed=5,scale=8", kW, kH).rgb);
    EXPECT_NE(a.rgb, DrawMapPixels("noise:scale=8,seed=6", kW, kH).rgb);
    // The same integers on every machine: values pinned once.
    EXPECT_EQ(NoiseAt(0, 0, 8, 5), a.At(0, 0));
    EXPECT_EQ(NoiseAt(0, 0, 8, 5), 52827);
    EXPECT_EQ(NoiseAt(123, 45, 16, 7), 28819);
    EXPECT_EQ(NoiseAt(1000000, 2000000, 64, 4294967295u), 56358);
    // Smooth: neighbours at scale 8 differ by a small part of the range,
    // while the map as a whole spans most of it.
    int largest = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x + 1 < kW; ++x) {
            largest = std::max(largest, Diff(a.At(x, y), a.At(x + 1, y)));
        }
    }
    EXPECT_LT(largest, 65535 / 4);
    const auto [lo, hi] = std::minmax_element(a.rgb.begin(), a.rgb.end());
    EXPECT_GT(*hi - *lo, 65535 / 3);
}

TEST(Maps, AreNamedWithTheirParametersOrNotAtAll) {
    EXPECT_TRUE(IsBuiltInMap("linear:angle=45"));
    EXPECT_TRUE(IsBuiltInMap("wheel"));
    EXPECT_FALSE(IsBuiltInMap("map.png"));
    EXPECT_FALSE(IsBuiltInMap("self"));
    EXPECT_NO_THROW(CheckMapSyntax("some/file.png"));
    EXPECT_NO_THROW(CheckMapSyntax("clock:start=45,ccw"));
}

// key:value is key=value: every parameter of every map, at a value other
// than its default so that the value is seen to be read.
TEST(Maps, TakeParametersWithAColonAsWithAnEqualsSign) {
    for (const BuiltInMap& map : BuiltInMaps()) {
        for (const auto& [key, value] : map.defaults) {
            const std::string other = std::to_string(std::string(key) == "seed" ? value + 1
                                                     : value == 0.0             ? 30.0
                                                                                : value / 2);
            const std::string prefix = std::string(map.name) + ":" + key;
            const MapPixels colon = DrawMapPixels(prefix + ":" + other, kW, kH);
            EXPECT_EQ(colon.rgb, DrawMapPixels(prefix + "=" + other, kW, kH).rgb) << prefix;
            EXPECT_NE(colon.rgb, DrawMapPixels(map.name, kW, kH).rgb) << prefix;
        }
    }
    EXPECT_EQ(DrawMapPixels("clock:start:90,ccw", kW, kH).rgb,
              DrawMapPixels("clock:start=90,ccw", kW, kH).rgb);
}

struct BadMap {
    const char* text;
    const char* message;
};

class BadMaps : public testing::TestWithParam<BadMap> {};

TEST_P(BadMaps, AreRefusedInTheToolsWords) {
    try {
        CheckMapSyntax(GetParam().text);
        FAIL() << "accepted";
    } catch (const UsageFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find(GetParam().message), std::string::npos)
            << failure.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, BadMaps,
    testing::Values(BadMap{"linear:angel=4",
                           "'angel=4' is not one of its parameters (angle) with a number, "
                           "did you mean 'angle'?"},
                    BadMap{"linear:angle=x", "is not one of its parameters"},
                    BadMap{"linear:angel:4", "'angel:4' is not one of its parameters (angle)"},
                    BadMap{"box:size=3", "(none)"},
                    BadMap{"blinds:count=0", "map blinds: count must be more than 0"},
                    BadMap{"checker:size=-2", "size must be more than 0"},
                    BadMap{"noise:seed=1.5", "seed must be a whole number"},
                    BadMap{"radail",
                           "'radail' is neither a file nor a built-in map, did you mean 'radial'?"},
                    BadMap{"clok:start=3", "did you mean 'clock'?"}));

}  // namespace
}  // namespace mvs::cli
