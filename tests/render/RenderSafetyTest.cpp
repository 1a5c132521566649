// Every host call a render makes can fail: the render must return the right
// code each time and give back everything it borrowed.

#include <cctype>
#include <map>
#include <thread>
#include <vector>

#include "effect/Properties.h"
#include "tests/support/RenderFixture.h"

namespace mvs::test {
namespace {

using hostsim::Callback;

constexpr ErrorCode kInjected = 77;

struct Scenario {
    const char* name;
    bool deep;
    Fixed completion;
    Fixed blur;
    bool otherLayer;
    bool autoSoftness;
    // For each callback the render makes, the code the render must return
    // when the nth call fails: the injected code where the render examines
    // the result, 516 for a suite, 0 where the result is ignored.
    std::map<Callback, std::vector<ErrorCode>> expected;
};

const Scenario kScenarios[] = {
    {"blurred field, other layer, auto softness",
     true,
     0x8000,
     2 * 65536,
     true,
     true,
     {{Callback::CheckoutParam, {kInjected, 0, 0}},  // the layer, then Completion at t -+ 1
      {Callback::CheckinParam, {kInjected, 0, 0}},
      {Callback::CopyWorld, {kInjected}},
      {Callback::AcquireSuite, {ErrBadCallbackParam, ErrBadCallbackParam}},
      {Callback::NewWorld, {kInjected}},
      {Callback::Iterate16, {kInjected}},
      {Callback::DisposeWorld, {0}},
      {Callback::ReleaseSuite, {0, 0}}}},
    {"per pixel, own layer",
     false,
     0x8000,
     0,
     false,
     false,
     {{Callback::CheckoutParam, {kInjected}},
      {Callback::CheckinParam, {kInjected}},
      {Callback::CopyWorld, {kInjected}},
      {Callback::AcquireSuite, {ErrBadCallbackParam}},
      {Callback::Iterate8, {kInjected}},
      {Callback::ReleaseSuite, {0}}}},
    {"not started", false, 0, 0, false, false, {{Callback::CopyWorld, {kInjected}}}},
    {"finished", true, 0x10000, 0, false, false, {{Callback::FillWorld, {kInjected}}}},
};

class RenderFaultTest : public RenderTest, public testing::WithParamInterface<Scenario> {
protected:
    ErrorCode RenderScenario() {
        const Scenario& s = GetParam();
        host().SetValue(ParamCompletion, s.completion);
        host().SetValue(ParamBlur, s.blur);
        host().SetValue(ParamAutoSoftness, s.autoSoftness ? 1 : 0);
        host().SetLayer(ParamLayer, s.otherLayer ? LayerChoice::Of(layer_) : LayerChoice::Self());
        input_ = s.deep ? Picture16(6, 4) : Picture8(6, 4);
        output_ = Image(6, 4, s.deep);
        layer_ = s.deep ? Picture16(6, 4) : Picture8(6, 4);
        return Render(input_, output_);
    }

    Image input_, output_, layer_;
};

TEST_P(RenderFaultTest, EveryFailingCallGivesItsCodeAndLeavesNothingBehind) {
    const Scenario& s = GetParam();
    ASSERT_EQ(RenderScenario(), ErrNone);
    const hostsim::Accounts clean = host().Accounting();
    for (std::size_t c = 0; c < hostsim::kCallbackCount; ++c) {
        const auto callback = static_cast<Callback>(c);
        const auto it = s.expected.find(callback);
        const std::size_t listed = it == s.expected.end() ? 0 : it->second.size();
        ASSERT_EQ(clean.Calls(callback), static_cast<std::int64_t>(listed))
            << "calls of " << hostsim::CallbackName(callback) << " in a clean render";
    }
    for (const auto& [callback, codes] : s.expected) {
        for (std::size_t n = 1; n <= codes.size(); ++n) {
            SCOPED_TRACE(testing::Message() << hostsim::CallbackName(callback) << " #" << n);
            host().ClearFaults();
            host().FailNthCall(callback, static_cast<std::int64_t>(n), kInjected);
            EXPECT_EQ(RenderScenario(), codes[n - 1]);  // Render also checks the accounts
        }
    }
    host().ClearFaults();
}

INSTANTIATE_TEST_SUITE_P(Renders, RenderFaultTest, testing::ValuesIn(kScenarios),
                         [](const auto& p) {
                             std::string name = p.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(RenderTest, UnavailableIterationSuiteReleasesTheWorldSuite) {
    host().SetValue(ParamCompletion, 0x8000);
    host().SetValue(ParamBlur, 65536);
    host().FailAcquire(kIterate16SuiteName, kInjected);
    Image in = Picture16(4, 4), out(4, 4, true);
    EXPECT_EQ(Render(in, out), ErrBadCallbackParam);
    EXPECT_EQ(host().Accounting().suitesAcquired, 1);
}

// However many iterations a render runs (a field shared out over the host's
// threads takes one a blur pass, then the pixels'), it acquires each suite
// once and gives each back once; with the iteration suite refused, it fails
// with the suite code, having acquired only the rest.
TEST_F(RenderTest, EachSuiteIsAcquiredOnceARender) {
    struct Case {
        const char* name;
        bool deep;
        std::int32_t width, height;
        Fixed blur;
        bool shared;          // large enough to share out the field
        std::int64_t suites;  // the world suite with a field, and the iteration's
    };
    const Case cases[] = {
        {"per pixel", false, 6, 4, 0, false, 1},
        {"field on the render's thread", true, 6, 4, 2 * 65536, false, 2},
        {"shared field, 8-bit", false, 300, 251, 7 * 65536, true, 2},
        {"shared field, 16-bit", true, 300, 251, 7 * 65536, true, 2},
    };
    host().SetValue(ParamCompletion, FixedFromPercent(45));
    host().SetThreads(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().SetValue(ParamBlur, c.blur);
        const auto picture = [&] {
            return c.deep ? Picture16(c.width, c.height) : Picture8(c.width, c.height);
        };
        Image in = picture(), out(c.width, c.height, c.deep);
        ASSERT_EQ(Render(in, out), ErrNone);
        hostsim::Accounts accounts = host().Accounting();
        if (c.shared && std::thread::hardware_concurrency() > 1) {
            ASSERT_GE(accounts.Calls(Callback::Iterate8) + accounts.Calls(Callback::Iterate16), 2);
        }
        EXPECT_EQ(accounts.Calls(Callback::AcquireSuite), c.suites);
        EXPECT_EQ(accounts.Calls(Callback::ReleaseSuite), c.suites);

        host().FailAcquire(c.deep ? kIterate16SuiteName : kIterate8SuiteName, kInjected);
        Image again = picture(), refused(c.width, c.height, c.deep);
        EXPECT_EQ(Render(again, refused), ErrBadCallbackParam);  // Render checks the accounts
        accounts = host().Accounting();
        EXPECT_EQ(accounts.suitesAcquired, c.suites - 1);
        EXPECT_EQ(accounts.Calls(Callback::Iterate8) + accounts.Calls(Callback::Iterate16), 0);
        host().ClearFaults();
    }
}

// A scratch world that comes back without pixels is not filled or read.
TEST_F(RenderTest, ScratchWorldWithoutMemoryFailsTheRender) {
    host().SetValue(ParamCompletion, 0x8000);
    host().SetValue(ParamBlur, 65536);
    host().SetNewWorldWithoutMemory(true);
    Image in = Picture8(4, 4), out(4, 4, false);
    EXPECT_EQ(Render(in, out), ErrOutOfMemory);
    EXPECT_EQ(host().Accounting().Calls(Callback::Iterate8), 0);
}

// A scratch world smaller than asked, or of negative size, cannot hold the
// field: the render fails as for a world without memory, gives the world
// back and reads no pixel.
TEST_F(RenderTest, ScratchWorldShortOfTheRequestFailsTheRender) {
    struct Shortfall {
        std::int32_t width, height;
    };
    const Shortfall shortfalls[] = {{1, 0}, {0, 1}, {7, 0}, {0, 5}, {10, 10}};  // of a 6 x 4 field
    host().SetValue(ParamCompletion, 0x8000);
    host().SetValue(ParamBlur, 65536);
    for (bool deep : {false, true}) {
        for (const Shortfall& s : shortfalls) {
            SCOPED_TRACE(testing::Message() << (deep ? "16-bit" : "8-bit") << ", short by "
                                            << s.width << " x " << s.height);
            host().SetNewWorldShortfall(s.width, s.height);
            Image in = deep ? Picture16(6, 4) : Picture8(6, 4), out(6, 4, deep);
            EXPECT_EQ(Render(in, out), ErrOutOfMemory);
            const hostsim::Accounts accounts = host().Accounting();
            EXPECT_EQ(accounts.Calls(Callback::DisposeWorld), 1);
            EXPECT_EQ(accounts.Calls(Callback::Iterate8) + accounts.Calls(Callback::Iterate16), 0);
        }
    }
    host().SetNewWorldShortfall(0, 0);
}

// An input the render cannot read as the output's pixels (the other depth,
// or a size without memory) is the host's fault: refused on every route,
// before a field is made or a pixel read.
TEST_F(RenderTest, UnreadableInputIsRefusedBeforeAnyPixelWork) {
    struct Case {
        const char* name;
        bool inputDeep, outputDeep, withoutMemory;
    };
    const Case cases[] = {
        {"8-bit input, 16-bit output", false, true, false},
        {"16-bit input, 8-bit output", true, false, false},
        {"8-bit input without memory", false, false, true},
        {"16-bit input without memory", true, true, true},
    };
    const Image layer = Picture8(6, 4);
    host().SetValue(ParamCompletion, 0x8000);
    for (const Case& c : cases) {
        for (Fixed blur : {0, 2 * 65536}) {
            for (const LayerChoice& choice :
                 {LayerChoice::None(), LayerChoice::Self(), LayerChoice::Of(layer)}) {
                SCOPED_TRACE(testing::Message() << c.name << ", blur " << blur << ", layer "
                                                << static_cast<int>(choice.kind));
                host().SetValue(ParamBlur, blur);
                host().SetLayer(ParamLayer, choice);
                Image in = c.inputDeep ? Picture16(6, 4) : Picture8(6, 4), out(6, 4, c.outputDeep);
                if (c.withoutMemory) {
                    in.World().data = nullptr;
                }
                EXPECT_EQ(Render(in, out), ErrBadCallbackParam);
                const hostsim::Accounts accounts = host().Accounting();
                EXPECT_EQ(accounts.Calls(Callback::NewWorld), 0);
                EXPECT_EQ(accounts.Calls(Callback::Iterate8) + accounts.Calls(Callback::Iterate16),
                          0);
            }
        }
    }
    host().SetLayer(ParamLayer, LayerChoice::Self());
}

}  // namespace
}  // namespace mvs::test
