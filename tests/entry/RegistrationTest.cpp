// What PluginDataEntryFunction2 tells the host.

#include <gtest/gtest.h>

#include "mvs/BuildConfig.h"
#include "tests/support/LoadedModule.h"

namespace {

using hostsim::Callback;

TEST(Registration, PassesTheTenArgumentsOnce) {
    hostsim::Host host(mvs::test::LoadedModule());
    // The stand-in answers ErrNone only when inPtr comes back unchanged.
    ASSERT_EQ(host.Register(), ErrNone);

    // Fatal because front() on an empty list is undefined.
    ASSERT_EQ(host.Registrations().size(), 1u);
    const hostsim::Registration& r = host.Registrations().front();
    EXPECT_NE(r.inPtr, nullptr);
    EXPECT_EQ(r.displayName, "Morvenshutter");
    EXPECT_EQ(r.matchName, "Morvenshutter");
    // The host may compare the two by address.
    EXPECT_EQ(r.displayNamePtr, r.matchNamePtr);
    EXPECT_EQ(r.category, "$$$/Quillvane/FiltersAndEffects/Category/Transition=Transition");
    EXPECT_EQ(r.entryPointName, "MainEntry");
    EXPECT_EQ(r.kind, 0x65464B54);  // "eFKT"
    EXPECT_EQ(r.apiMajor, 13);
    EXPECT_EQ(r.apiMinor, 28);
    EXPECT_EQ(r.reserved, 8);
    EXPECT_EQ(r.supportAddress, mvs::build::kSupportAddress);
    EXPECT_EQ(host.Accounting().Calls(Callback::Register), 1);
}

TEST(Registration, ReturnsTheCallbacksAnswerUnchanged) {
    hostsim::Host host(mvs::test::LoadedModule());
    // The -3 has no named constant here, so an entry point that only passed on errors it knew
    // would be caught.
    for (const ErrorCode code : {ErrorCode{ErrOutOfMemory}, ErrorCode{ErrBadCallbackParam}, -3}) {
        // The 1 counts from this call on, not from the host's first registration; otherwise the
        // second and third turns would not fail.
        host.FailNthCall(Callback::Register, 1, code);
        EXPECT_EQ(host.Register(), code);
    }
    // A forced failure is used up by one call, so this fourth registration succeeds, and the total
    // below is three failures plus this one.
    EXPECT_EQ(host.Register(), ErrNone);
    EXPECT_EQ(host.Accounting().Calls(Callback::Register), 4);
}

}  // namespace
