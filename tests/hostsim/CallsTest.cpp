// The registry of live calls: every callback that takes a handle refuses one
// that names no live call, and the refused call still counts against the
// call it was made in.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/StandIn.h"

namespace {

using hostsim::Callback;
using hostsim::Image;
using mvs::test::StandIn;

// Hands each callback in a table a handle that names no live call, once null and once a made-up
// pointer, and checks that it answers ErrBadCallbackParam. The parameterized test opens a real
// call through Within, lets the table row make its bad call there, and carries the code out in a
// captured variable. Afterwards it compares the host's accounting with the row's expected number
// of calls and checks that whatever was lent came back. A second fixture plans a fault and shows
// that it is answered ahead of the refusal. The pixel function fails the test if it runs, since a
// refused iteration must not reach a pixel.
template <typename Pixel>
ErrorCode NeverCalled(void*, std::int32_t, std::int32_t, Pixel*, Pixel*) {
    ADD_FAILURE() << "pixel function called through a refused handle";
    return ErrNone;
}

struct HandleCase {
    const char* name;
    Callback callback;
    std::int64_t calls;  // of callback in body, the refused one included
    // Makes the callback's call with ref for the handle and every other
    // argument good; gives back, through the call's own handle, whatever
    // it needed lent. Answers the refused call's code.
    ErrorCode (*body)(const InData& in, EffectRef ref);
};

// The bodies are plain function pointers, so the lambdas capture nothing and work from in and ref
// alone. CheckinParam and DisposeWorld count 2 because the bad call is followed by a good one that
// returns what was lent. The CheckoutParam or NewWorld before them is counted under its own
// callback.
const HandleCase kHandleCases[] = {
    {"CheckoutParam", Callback::CheckoutParam, 1,
     [](const InData& in, EffectRef ref) {
         ParamDef def{};
         return in.interact->CheckoutParam(ref, 1, 0, 1, 24, &def);
     }},
    {"CheckinParam", Callback::CheckinParam, 2,
     [](const InData& in, EffectRef ref) {
         ParamDef def{};
         EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 1, 0, 1, 24, &def), ErrNone);
         // The refusal must leave def checked out, or the good check-in on the next line would
         // itself be refused.
         const ErrorCode code = in.interact->CheckinParam(ref, &def);
         EXPECT_EQ(in.interact->CheckinParam(in.effectRef, &def), ErrNone);
         return code;
     }},
    {"CopyWorld", Callback::CopyWorld, 1,
     [](const InData& in, EffectRef ref) {
         Image from(2, 2, false), to(2, 2, false);
         // Only the source is marked, so a zero alpha in the target afterwards shows that the
         // refused call copied nothing.
         from.At8(1, 1) = {9, 9, 9, 9};
         const ErrorCode code =
             in.utils->CopyWorld(ref, &from.World(), &to.World(), nullptr, nullptr);
         EXPECT_EQ(to.At8(1, 1).alpha, 0);
         return code;
     }},
    {"FillWorld", Callback::FillWorld, 1,
     [](const InData& in, EffectRef ref) {
         Image image(2, 2, false);
         // A marked pixel that still reads 9 after the call shows that the refused fill left the
         // image alone.
         image.At8(1, 1) = {9, 9, 9, 9};
         const ErrorCode code = in.utils->FillWorld(ref, nullptr, nullptr, &image.World());
         EXPECT_EQ(image.At8(1, 1).alpha, 9);
         return code;
     }},
    {"NewWorld", Callback::NewWorld, 1,
     [](const InData& in, EffectRef ref) {
         const auto& suite = StandIn::Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
         EffectWorld world{};
         const ErrorCode code = suite.NewWorld(ref, 2, 2, 1, PixelFormatArgb32, &world);
         // A refused NewWorld leaves the record empty, so this row has no world to dispose of.
         EXPECT_EQ(world.data, nullptr);
         in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
         return code;
     }},
    {"DisposeWorld", Callback::DisposeWorld, 2,
     [](const InData& in, EffectRef ref) {
         const auto& suite = StandIn::Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
         EffectWorld world{};
         EXPECT_EQ(suite.NewWorld(in.effectRef, 2, 2, 1, PixelFormatArgb32, &world), ErrNone);
         const ErrorCode code = suite.DisposeWorld(ref, &world);
         EXPECT_EQ(suite.DisposeWorld(in.effectRef, &world), ErrNone);
         in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
         return code;
     }},
    {"Iterate8", Callback::Iterate8, 1,
     [](const InData& in, EffectRef ref) {
         const auto& suite =
             StandIn::Need<Iterate8Suite1>(in, kIterate8SuiteName, kIterateSuiteVersion);
         Image image(2, 2, false);
         // Iterate takes the whole InData rather than a bare handle, so the bad handle goes into a
         // copy. The original stays intact for releasing the suite.
         InData other = in;
         other.effectRef = ref;
         const ErrorCode code = suite.Iterate(&other, 0, 2, nullptr, nullptr, nullptr,
                                              &NeverCalled<Pixel8>, &image.World());
         in.basicSuite->ReleaseSuite(kIterate8SuiteName, kIterateSuiteVersion);
         return code;
     }},
    {"Iterate16", Callback::Iterate16, 1,
     [](const InData& in, EffectRef ref) {
         const auto& suite =
             StandIn::Need<Iterate16Suite1>(in, kIterate16SuiteName, kIterateSuiteVersion);
         Image image(2, 2, true);
         InData other = in;
         other.effectRef = ref;
         const ErrorCode code = suite.Iterate(&other, 0, 2, nullptr, nullptr, nullptr,
                                              &NeverCalled<Pixel16>, &image.World());
         in.basicSuite->ReleaseSuite(kIterate16SuiteName, kIterateSuiteVersion);
         return code;
     }},
};

class UnknownHandle : public StandIn, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(UnknownHandle, IsRefusedAndCountedAgainstTheCurrentCall) {
    const HandleCase& c = GetParam();
    // Its address gives a handle that is not null yet was not handed out by the host.
    int notACall = 0;
    for (const EffectRef ref : {EffectRef{nullptr}, reinterpret_cast<EffectRef>(&notACall)}) {
        SCOPED_TRACE(ref == nullptr ? "null handle" : "made-up handle");
        // Each handle is judged on fresh accounts. Without the reset, the second pass of
        // CheckinParam would find 4 calls instead of 2.
        host.ResetAccounting();
        ErrorCode refused = ErrNone;
        // The call itself answers ErrNone, so the refusal travels in refused and cannot be
        // confused with a failure of the enclosing call.
        EXPECT_EQ(Within([&](const InData& in, ParamDef**) {
                      refused = c.body(in, ref);
                      return ErrNone;
                  }),
                  ErrNone);
        EXPECT_EQ(refused, ErrBadCallbackParam);
        EXPECT_EQ(host.Accounting().Calls(c.callback), c.calls);
        EXPECT_TRUE(host.Accounting().Balanced());
    }
}

INSTANTIATE_TEST_SUITE_P(Callbacks, UnknownHandle, ::testing::ValuesIn(kHandleCases),
                         [](const auto& printed) { return std::string(printed.param.name); });

// A fault planned for a callback fires on the call it is due, even when
// that call is refused for its handle: the fault is the host's answer.
class Registry : public StandIn {};

TEST_F(Registry, FaultDueOnARefusedHandleIsAnsweredFirst) {
    // The fault is due on the first CopyWorld and is used up by it: the same bad call made again
    // gets the ordinary refusal.
    host.FailNthCall(Callback::CopyWorld, 1, 71);
    Image from(2, 2, false), to(2, 2, false);
    Within([&](const InData& in, ParamDef**) {
        EXPECT_EQ(in.utils->CopyWorld(nullptr, &from.World(), &to.World(), nullptr, nullptr), 71);
        EXPECT_EQ(in.utils->CopyWorld(nullptr, &from.World(), &to.World(), nullptr, nullptr),
                  ErrBadCallbackParam);
        return ErrNone;
    });
    // Both calls count, the one that met the fault and the one refused for its handle.
    EXPECT_EQ(host.Accounting().Calls(Callback::CopyWorld), 2);
}

}  // namespace
