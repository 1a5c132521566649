// The nine controls as parameter setup declares them through AddParam.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/LoadedModule.h"

namespace {

using hostsim::Callback;

// Fixed is 16.16, so this is 1.0, the top of the Completion and Border Softness sliders. On the
// same scale 0x640000 is 100.0 and 0x190000 is 25.0, Blur's valid and slider maxima.
constexpr Fixed kOne = 0x10000;

// A record as the module must pass it: zero but for what is set here.
struct Expected {
    // The name stands here and again inside def: this copy gives a readable mismatch, the one in
    // def takes part in the byte comparison. The same goes for id and type.
    const char* name;
    std::int32_t id;
    ParamType type;
    const char* text;  // checkbox label or popup choices
    ParamDef def;
};

// Clears the whole record with memset, unused union bytes included, because the test compares
// records with memcmp. The name must fit def.name together with its terminator, as strcpy checks
// no length.
ParamDef Zeroed(std::int32_t id, ParamType type, const char* name) {
    ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.id = id;
    def.type = type;
    std::strcpy(def.name, name);
    return def;
}

// Value and default are the same number, since a freshly declared control starts at its default.
// What isn't set here, such as a lower bound, stays zero from Zeroed.
ParamDef Slider(std::int32_t id, const char* name, Fixed value, Fixed validMax, Fixed sliderMax,
                std::int16_t displayFlags) {
    ParamDef def = Zeroed(id, ParamTypeFixedSlider, name);
    def.u.fixedSlider.value = value;
    def.u.fixedSlider.defaultValue = value;
    def.u.fixedSlider.validMax = validMax;
    def.u.fixedSlider.sliderMax = sliderMax;
    def.u.fixedSlider.precision = 1;
    def.u.fixedSlider.displayFlags = displayFlags;
    return def;
}

// The list is in index order, which is not id order: the ids run 1, 2, 3, 8, 5, 6, 4, 7, 9. Types
// are plain numbers here and enumerators inside def, so a declared control must agree with both.
std::vector<Expected> ExpectedControls() {
    ParamDef layer = Zeroed(5, ParamTypeLayer, "Layer");
    // With -1 as default the host picks the layer the effect is applied to, which
    // DefaultsBecomeTheValuesOfLaterCommands sees as Kind::Self.
    layer.u.layer.defaultLayer = -1;
    ParamDef property = Zeroed(6, ParamTypePopup, "Property");
    // Popup values count from 1, so 5 of the 8 choices is "Luminance". choiceCount must equal the
    // number of names between the bars in the text below.
    property.u.popup.value = 5;
    property.u.popup.defaultValue = 5;
    property.u.popup.choiceCount = 8;
    return {
        {"Completion", 1, 2, nullptr, Slider(1, "Completion", 0, kOne, kOne, 1)},
        {"Border Softness", 2, 2, nullptr, Slider(2, "Border Softness", 0x1999, kOne, kOne, 1)},
        {"", 3, 4, "Auto Softness", Zeroed(3, ParamTypeCheckbox, "")},
        {"Gradient", 8, 13, nullptr, Zeroed(8, ParamTypeGroupStart, "Gradient")},
        {"Layer", 5, 0, nullptr, layer},
        {"Property", 6, 7, "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", property},
        {"Blur", 4, 2, nullptr, Slider(4, "Blur", 0, 0x640000, 0x190000, 0)},
        {"", 7, 4, "Inverse Gradient", Zeroed(7, ParamTypeCheckbox, "")},
        {"", 9, 14, nullptr, Zeroed(9, ParamTypeGroupEnd, "")},
    };
}

// The text pointer of a checkbox or popup, whose address is the host's copy.
const char* Text(const ParamDef& def) {
    if (def.type == ParamTypeCheckbox) {
        return def.u.checkbox.label;
    }
    return def.type == ParamTypePopup ? def.u.popup.choices : nullptr;
}

// Takes its record by value, so the caller's keeps its text. The pointers have to go before
// memcmp: the declared one holds some address while the expected one is null, and the strings are
// compared on their own.
ParamDef WithoutText(ParamDef def) {
    if (def.type == ParamTypeCheckbox) {
        def.u.checkbox.label = nullptr;
    } else if (def.type == ParamTypePopup) {
        def.u.popup.choices = nullptr;
    }
    return def;
}

// Returns sizeof(ParamDef) when the records are equal; otherwise the offset can be looked up in
// the struct's layout to find the field that differs.
std::size_t FirstDifference(const ParamDef& a, const ParamDef& b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t i = 0;
    while (i < sizeof(ParamDef) && pa[i] == pb[i]) {
        ++i;
    }
    return i;
}

class ParamsSetup : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and for the derived AddParamFailure, so the accounting must
    // also balance when setup is cut short.
    void TearDown() override { EXPECT_TRUE(host.Accounting().Balanced()); }
    // googletest builds a new fixture for each test, so call counts start at zero and a forced
    // failure can't reach the next test.
    hostsim::Host host{mvs::test::LoadedModule()};
};

TEST_F(ParamsSetup, DeclaresTheNineControlsInIndexOrder) {
    ASSERT_EQ(host.SetupParams(), ErrNone);
    // One more than the AddParam calls, because index 0 is counted though no call declares it. The
    // controls therefore have indices 1 to 9, which is why the trace below prints i + 1.
    EXPECT_EQ(host.DeclaredCount(), 10);
    EXPECT_EQ(host.Accounting().Calls(Callback::AddParam), 9);

    const std::vector<Expected> expected = ExpectedControls();
    // Must be fatal: the loop indexes Params() by the expected size.
    ASSERT_EQ(host.Params().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const ParamDef& declared = host.Params()[i].declared;
        SCOPED_TRACE(testing::Message() << "index " << i + 1 << " (" << e.name << ")");
        EXPECT_EQ(declared.id, e.id);
        EXPECT_EQ(declared.type, e.type);
        EXPECT_STREQ(declared.name, e.name);
        if (e.text != nullptr) {
            ASSERT_NE(Text(declared), nullptr);
            EXPECT_STREQ(Text(declared), e.text);
        } else {
            EXPECT_EQ(Text(declared), nullptr);
        }
        // Every byte: ranges, defaults, precision, flags and all the zeros.
        const ParamDef got = WithoutText(declared);
        const ParamDef want = WithoutText(e.def);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << "first difference at byte " << FirstDifference(got, want);
    }
}

// Indices 2, 5 and 6 are used, where index and id happen to be the same number. Ten percent of
// 65536 is 6553.6, cut to 6553, which is 0x1999.
TEST_F(ParamsSetup, DefaultsBecomeTheValuesOfLaterCommands) {
    ASSERT_EQ(host.SetupParams(), ErrNone);
    EXPECT_EQ(host.ValueAt(2, 0, 24), 0x1999);  // 10.0 %, just under 0.1
    EXPECT_EQ(host.ValueAt(6, 0, 24), 5);       // "Luminance", 1-based
    EXPECT_EQ(host.Param(5).layer.kind, hostsim::LayerChoice::Kind::Self);
}

class AddParamFailure : public ParamsSetup, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(AddParamFailure, StopsThereAndLeavesTheCountUnset) {
    const std::int64_t position = GetParam();
    // Each position has its own code, 1001 to 1009, so a fixed or remapped error can't pass for
    // the one the callback gave.
    const ErrorCode code = static_cast<ErrorCode>(1000 + position);
    host.FailNthCall(Callback::AddParam, position, code);
    OutData out{};
    // A value setup would not write, so finding it afterwards shows the count was left alone.
    out.numParams = -77;

    EXPECT_EQ(host.Call(CmdParamsSetup, out), code);

    EXPECT_EQ(out.numParams, -77);
    // With position 3, two controls are recorded, the third is refused and no fourth call follows:
    // three calls, two records.
    EXPECT_EQ(host.Accounting().Calls(Callback::AddParam), position);
    EXPECT_EQ(host.Params().size(), static_cast<std::size_t>(position - 1));
}

// Range leaves out its end, so the positions are 1 to 9, one for each control.
INSTANTIATE_TEST_SUITE_P(EachPosition, AddParamFailure, ::testing::Range<std::int64_t>(1, 10));

}  // namespace
