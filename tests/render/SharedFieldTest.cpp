// A field large enough to be filled and blurred on the host's threads gives
// the same pixels on any number of them, and when the sharing cannot be set
// up or its first iteration fails the render still gives those pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/RenderFixture.h"

namespace mvs::test {
namespace {

using hostsim::Callback;

constexpr ErrorCode kInjected = 77;

struct Sharing {
    const char* name;
    std::int32_t threads;
    Callback failing;  // with nth 0, nothing fails
    std::int64_t nth;
};

// The render's world calls with blur: the field's world, then the one-pixel
// world of blocks.
const Sharing kSharings[] = {
    {"TwoThreads", 2, Callback::NewWorld, 0},
    {"SevenThreads", 7, Callback::NewWorld, 0},
    {"NoWorldOfBlocks", 4, Callback::NewWorld, 2},
};

TEST_F(RenderTest, SharedFieldGivesTheSamePixelsOnAnyThreads) {
    for (const bool deep : {false, true}) {
        host().SetValue(ParamCompletion, FixedFromPercent(45));
        host().SetValue(ParamBorderSoftness, FixedFromPercent(20));
        host().SetValue(ParamProperty, PropertyLuminance);
        host().SetValue(ParamBlur, static_cast<Fixed>(7.5 * 65536));
        const auto picture = [&] { return deep ? Picture16(300, 251) : Picture8(300, 251); };
        host().SetThreads(1);
        Image in = picture(), alone(300, 251, deep);
        ASSERT_EQ(Render(in, alone), ErrNone);
        for (const Sharing& s : kSharings) {
            host().SetThreads(s.threads);
            host().ClearFaults();
            if (s.nth > 0) {
                host().FailNthCall(s.failing, s.nth, kInjected);
            }
            Image again = picture(), out(300, 251, deep);
            ASSERT_EQ(Render(again, out), ErrNone) << s.name;
            EXPECT_EQ(out.Channels(), alone.Channels()) << s.name << (deep ? " 16" : " 8");
        }
        host().ClearFaults();
    }
}

// Each row is measured by the thread that blurs it along, so a failing
// iteration of the blur may leave rows unmeasured: the blur then runs again
// on the render's thread, giving the same pixels, and the render goes on
// with nothing left outstanding. Radius 1 and radius 30 plan the blur
// differently (rows and columns in one walk of bands, or the two passes one
// after the other, depending on the cores).
TEST_F(RenderTest, FailingSharedIterationsStillRender) {
    for (const std::int32_t radius : {1, 30}) {
        host().ClearFaults();
        host().SetValue(ParamCompletion, FixedFromPercent(45));
        host().SetValue(ParamBlur, radius * 65536);
        host().SetThreads(3);
        host().ResetAccounting();
        Image in = Picture8(260, 256), plain(260, 256, false);
        ASSERT_EQ(Render(in, plain), ErrNone);
        // The blur's iterations, then the pixels'.
        const std::int64_t iterations = host().Accounting().Calls(Callback::Iterate8);
        if (std::thread::hardware_concurrency() > 1) {
            ASSERT_GE(iterations, 2) << radius;
        }
        for (std::int64_t nth = 1; nth < iterations; ++nth) {
            host().ClearFaults();
            host().FailNthCall(Callback::Iterate8, nth, kInjected);
            Image again = Picture8(260, 256), out(260, 256, false);
            ASSERT_EQ(Render(again, out), ErrNone) << "radius " << radius << " iteration " << nth;
            EXPECT_EQ(out.Channels(), plain.Channels())
                << "radius " << radius << " iteration " << nth;
        }
    }
    host().ClearFaults();
}

}  // namespace
}  // namespace mvs::test
