// Parameter values between keys: exact linear interpolation with halves
// rounded away from zero, the eased curves, holding outside the keys.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/StandIn.h"

namespace {

using hostsim::Ease;
using hostsim::Key;

struct KeyCase {
    const char* name;
    std::vector<Key> keys;
    Ease ease;
    std::int64_t time, timeScale;
    std::int32_t expected;
};

const std::vector<Key> kRamp{{0, 24, 0}, {24, 24, 10}};
const std::vector<Key> kFall{{0, 24, 0}, {24, 24, -10}};
const std::vector<Key> kHundred{{0, 24, 0}, {24, 24, 100}};

const KeyCase kKeyCases[] = {
    {"Midpoint", kRamp, Ease::Linear, 12, 24, 5},
    {"HalfRoundsUp", kRamp, Ease::Linear, 6, 24, 3},            // 2.5
    {"HalfRoundsUpLate", kRamp, Ease::Linear, 18, 24, 8},       // 7.5
    {"BelowHalfRoundsDown", kRamp, Ease::Linear, 1, 24, 0},     // 0.41
    {"AboveHalfRoundsUp", kRamp, Ease::Linear, 2, 24, 1},       // 0.83
    {"NegativeHalfAway", kFall, Ease::Linear, 6, 24, -3},       // -2.5
    {"NegativeHalfAwayLate", kFall, Ease::Linear, 18, 24, -8},  // -7.5
    {"NegativeNearZero", kFall, Ease::Linear, 1, 24, 0},        // -0.41
    {"HeldBeforeFirst", {{10, 24, 50}, {20, 24, 150}}, Ease::Linear, -5, 24, 50},
    {"AtFirst", {{10, 24, 50}, {20, 24, 150}}, Ease::Linear, 10, 24, 50},
    {"AtLast", {{10, 24, 50}, {20, 24, 150}}, Ease::Linear, 20, 24, 150},
    {"HeldAfterLast", {{10, 24, 50}, {20, 24, 150}}, Ease::Linear, 99, 24, 150},
    {"SingleKeyHeld", {{10, 24, -7}}, Ease::Linear, 0, 24, -7},
    // Keys and times on different scales meet exactly: 1/6 s of 0..3 over 1 s.
    {"MixedScalesHalf", {{0, 1, 0}, {1, 1, 3}}, Ease::Linear, 1, 6, 1},     // 0.5
    {"MixedScalesThird", {{0, 1, 0}, {1, 1, 3}}, Ease::Linear, 1, 3, 1},    // 1
    {"MixedScalesHalfway", {{0, 1, 0}, {1, 1, 3}}, Ease::Linear, 1, 2, 2},  // 1.5
    // The full 32-bit range: -2^31 + (2^32 - 1) / 2 = -0.5, away from zero:
    // the whole value is rounded, not the step from the first key.
    {"FullRange", {{0, 24, INT32_MIN}, {1, 24, INT32_MAX}}, Ease::Linear, 1, 48, -1},
    // Exactly a hair above -1651910498.5, which a double product of the
    // fraction rounds to the half and then away from zero.
    {"ExactNearHalf",
     {{0, 1, INT32_MIN}, {1, 1, INT32_MAX}},
     Ease::Linear,
     247786574,
     2147483641,
     -1651910498},
    {"UnsortedKeysAreSorted", {{24, 24, 10}, {0, 24, 0}}, Ease::Linear, 6, 24, 3},
    // Two keys at one time: the value jumps there.
    {"JumpBefore", {{0, 24, 0}, {12, 24, 10}, {12, 24, 20}, {24, 24, 30}}, Ease::Linear, 6, 24, 5},
    {"JumpAt", {{0, 24, 0}, {12, 24, 10}, {12, 24, 20}, {24, 24, 30}}, Ease::Linear, 12, 24, 20},
    {"JumpAfter", {{0, 24, 0}, {12, 24, 10}, {12, 24, 20}, {24, 24, 30}}, Ease::Linear, 18, 24, 25},
    {"InQuarter", kHundred, Ease::In, 6, 24, 6},  // 6.25
    {"InHalf", kHundred, Ease::In, 12, 24, 25},
    {"OutQuarter", kHundred, Ease::Out, 6, 24, 44},  // 43.75
    {"OutHalf", kHundred, Ease::Out, 12, 24, 75},
    {"InOutQuarter", kHundred, Ease::InOut, 6, 24, 16},  // 15.625
    {"InOutHalf", kHundred, Ease::InOut, 12, 24, 50},
    {"InNegativeHalfAway", kFall, Ease::In, 12, 24, -3},  // -2.5
    {"EasedHeldAfterLast", kHundred, Ease::InOut, 30, 24, 100},
};

class Keys : public mvs::test::StandIn, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, ValueAtTheTime) {
    const KeyCase& c = GetParam();
    host.SetKeys(1, c.keys, c.ease);
    EXPECT_EQ(host.ValueAt(1, c.time, c.timeScale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& printed) { return std::string(printed.param.name); });

// Both ways the module meets a value, the params array at the call's time
// and a checkout at any other, follow the keys of every value type.
TEST_F(Keys, ParamsAndCheckoutsReportTheKeyedValue) {
    host.SetKeys(1, {{0, 24, 0}, {24, 24, 0x10000}});
    host.SetKeys(3, {{0, 24, 0}, {24, 24, 0}, {25, 24, 1}});
    host.SetKeys(6, {{0, 24, 1}, {24, 24, 8}});
    hostsim::CallSettings settings;
    settings.time = 12;
    const ErrorCode code = Within(
        [](const InData& in, ParamDef* params[]) {
            EXPECT_EQ(params[1]->u.fixedSlider.value, 0x8000);
            EXPECT_EQ(params[3]->u.checkbox.value, 0);
            EXPECT_EQ(params[6]->u.popup.value, 5);  // 4.5
            ParamDef def{};
            EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 1, 3, 1, 12, &def), ErrNone);
            EXPECT_EQ(def.u.fixedSlider.value, 0x4000);  // 3/12 s = 6/24 s, a quarter
            EXPECT_EQ(def.u.fixedSlider.defaultValue, 0);
            in.interact->CheckinParam(in.effectRef, &def);
            EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 3, 26, 1, 24, &def), ErrNone);
            EXPECT_EQ(def.u.checkbox.value, 1);
            EXPECT_STREQ(def.u.checkbox.label, "Auto Softness");
            in.interact->CheckinParam(in.effectRef, &def);
            return ErrNone;
        },
        settings);
    EXPECT_EQ(code, ErrNone);
    EXPECT_TRUE(host.Accounting().Balanced());
}

TEST_F(Keys, ConstantValueReplacesKeys) {
    host.SetKeys(1, kRamp);
    host.SetValue(1, 42);
    EXPECT_EQ(host.ValueAt(1, 12, 24), 42);
}

TEST_F(Keys, RejectsTimesTheHostCannotRepresent) {
    EXPECT_THROW(host.SetKeys(1, {{0, 0, 1}}), hostsim::Error);
    EXPECT_THROW(host.SetKeys(1, {{std::int64_t{1} << 40, 24, 1}}), hostsim::Error);
    EXPECT_THROW(host.ValueAt(1, 0, -1), hostsim::Error);
    EXPECT_THROW(host.ValueAt(10, 0, 24), hostsim::Error);
}

}  // namespace
