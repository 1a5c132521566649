// The render's guards on their own, driven inside a host call: each gives
// back exactly what it holds, once, on every way out.

#include <gtest/gtest.h>

#include <functional>

#include "effect/Controls.h"
#include "hostsim/Host.h"
#include "render/Context.h"
#include "render/HostFailure.h"
#include "tests/support/StandIn.h"

namespace mvs::test {
namespace {

using hostsim::Callback;

// Differs from ErrNone and ErrBadCallbackParam, so a test can tell a host code passed through
// unchanged from one the render substitutes.
constexpr ErrorCode kInjected = 41;

// Each test runs its guards inside WithinRender and reads the host's callback counts through
// Calls, often between two steps, to pin down which step made a callback.
class GuardTest : public StandIn {
protected:
    // Runs body with a render context of a live call, then checks the call
    // left nothing outstanding.
    void WithinRender(const std::function<void(RenderContext&)>& body) {
        // The tests expect absolute counts, so counting has to start afresh for this call.
        host.ResetAccounting();
        OutData out{};
        hostsim::Image input(4, 3, false), output(4, 3, false);
        const ErrorCode err = host.CallWith(
            [&](std::int32_t, InData* in, OutData* outData, ParamDef* params[],
                EffectWorld* world) {
                // The context, with its suite cache, lives only inside this lambda, so it is gone
                // before the balance is checked below.
                RenderContext context{in, outData, params, world, SuiteCache(in->basicSuite)};
                body(context);
                // Returned whatever body found: a failed ASSERT in body leaves body alone, and the
                // guards still unwind before the balance check.
                return ErrNone;
            },
            kTestCommand, out, {}, &input, &output);
        EXPECT_EQ(err, ErrNone);
        EXPECT_TRUE(host.Accounting().Balanced());
    }

    std::int64_t Calls(Callback callback) const { return host.Accounting().Calls(callback); }
};

TEST_F(GuardTest, LayerCheckoutChecksInOnceAndOnlyWhatItHolds) {
    WithinRender([&](RenderContext& context) {
        {
            LayerCheckout layer(context, ParamLayer);
            EXPECT_EQ(layer.World(), nullptr);
            EXPECT_EQ(layer.Checkin(), ErrNone);  // nothing held: no callback
            EXPECT_EQ(Calls(Callback::CheckinParam), 0);

            ASSERT_EQ(layer.Checkout(), ErrNone);
            EXPECT_NE(layer.World(), nullptr);     // the default: the effect's own layer
            ASSERT_EQ(layer.Checkout(), ErrNone);  // a second checkout gives the first back
            EXPECT_EQ(Calls(Callback::CheckinParam), 1);

            // The first of these two gives back the second checkout, taking the count from 1 to 2;
            // the repeat holds nothing and adds no call.
            EXPECT_EQ(layer.Checkin(), ErrNone);
            EXPECT_EQ(layer.Checkin(), ErrNone);
            EXPECT_EQ(layer.World(), nullptr);
            EXPECT_EQ(Calls(Callback::CheckinParam), 2);
        }
        EXPECT_EQ(Calls(Callback::CheckinParam), 2);  // destroyed after check-in: no callback

        {
            LayerCheckout held(context, ParamLayer);
            ASSERT_EQ(held.Checkout(), ErrNone);
        }
        EXPECT_EQ(Calls(Callback::CheckinParam), 3);  // destroyed while held: checked in
    });
}

TEST_F(GuardTest, LayerWithNoChoiceHasNoWorld) {
    // With no layer chosen the checkout still succeeds, so a caller must test World() for null as
    // well as the error code.
    host.SetLayer(ParamLayer, hostsim::LayerChoice::None());
    WithinRender([&](RenderContext& context) {
        LayerCheckout layer(context, ParamLayer);
        ASSERT_EQ(layer.Checkout(), ErrNone);
        EXPECT_EQ(layer.World(), nullptr);
    });
}

TEST_F(GuardTest, ScratchWorldDisposesOnlyWhatWasCreated) {
    WithinRender([&](RenderContext& context) {
        {
            // Only the first creation fails; the two in the next block go through.
            host.FailNthCall(Callback::NewWorld, 1, kInjected);
            ScratchWorld scratch(context);
            EXPECT_EQ(scratch.Create(5, 2, PixelFormatArgb32, false), kInjected);
            EXPECT_EQ(scratch.World(), nullptr);
        }
        EXPECT_EQ(Calls(Callback::DisposeWorld), 0);
        {
            ScratchWorld scratch(context);
            ASSERT_EQ(scratch.Create(5, 2, PixelFormatArgb32, true), ErrNone);
            ASSERT_NE(scratch.World(), nullptr);
            EXPECT_EQ(scratch.World()->width, 5);
            // The first world is disposed here, giving 1; the explicit Dispose makes it 2, and
            // neither the repeat nor the destructor adds another.
            ASSERT_EQ(scratch.Create(3, 3, PixelFormatArgb32, false),
                      ErrNone);  // replaces the first
            EXPECT_EQ(Calls(Callback::DisposeWorld), 1);
            EXPECT_EQ(scratch.Dispose(), ErrNone);
            EXPECT_EQ(scratch.Dispose(), ErrNone);
        }
        EXPECT_EQ(Calls(Callback::DisposeWorld), 2);
        // The world suite came once, however many worlds were made.
        EXPECT_EQ(Calls(Callback::AcquireSuite), 1);
    });
}

TEST_F(GuardTest, SuiteFailuresRaiseTheSuiteCodeAndUnwindEveryGuard) {
    EXPECT_THROW(SuiteCache(nullptr), HostFailure);
    // Only this suite is refused. The world suite still works, so a layer and a scratch world are
    // both held when the exception is raised.
    host.FailAcquire(kIterate8SuiteName, kInjected);
    WithinRender([&](RenderContext& context) {
        // Both guards are declared inside the try, so their destructors have run before the
        // handler, and the counts after it include their callbacks.
        try {
            LayerCheckout layer(context, ParamLayer);
            ASSERT_EQ(layer.Checkout(), ErrNone);
            ScratchWorld scratch(context);
            ASSERT_EQ(scratch.Create(2, 2, PixelFormatArgb32, false), ErrNone);
            Iterate8(context, 0, 1, nullptr, nullptr, nullptr, nullptr, context.output);
            ADD_FAILURE() << "an unavailable suite must raise";
        } catch (const HostFailure& failure) {
            // The host's own code, 41, is replaced by the suite code, unlike a failed NewWorld,
            // whose code Create returns as it is.
            EXPECT_EQ(failure.code, ErrBadCallbackParam);
        }
        EXPECT_EQ(Calls(Callback::CheckinParam), 1);
        EXPECT_EQ(Calls(Callback::DisposeWorld), 1);
    });
}

}  // namespace
}  // namespace mvs::test
