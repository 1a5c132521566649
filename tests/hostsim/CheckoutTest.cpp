// Parameter checkouts of the stand-in: layer choices, per-call overrides,
// the input layer at index 0, refused requests and concurrent calls.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/StandIn.h"

namespace {

using hostsim::Image;
using hostsim::LayerChoice;

// Checks which layer image an effect sees, both in the params array passed to a call and in a
// record checked out during it. A helper of the fixture opens one call, reads both views, checks
// the record in and returns copies for comparison. The choice stored on the host applies from call
// to call, while call settings replace it for a single call. The remaining tests cover requests
// that are refused, a check-in that reports a fault, and eight threads sharing one host. Checkouts
// and check-ins must pair up, which the accounting confirms.
constexpr std::int32_t kLayer = 5;  // the effect's "Layer" parameter

// Compares the records byte by byte, the data pointer included. It therefore tells whether both
// describe the same image memory; two images with equal pixels in separate buffers count as
// different.
bool SameWorld(const EffectWorld& a, const EffectWorld& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Checkout : public mvs::test::StandIn {
protected:
    // The layer world a checkout of index reports, and params[index]'s.
    struct Seen {
        EffectWorld checkedOut{}, passed{};
        std::int32_t defaultLayer = 0;
    };
    // The call answers with the check-in's code, so ErrNone here means that both checkout and
    // check-in worked. The index also selects from params and so must be one the effect has. An
    // exception thrown by Within passes straight through, which the test of a wrong override
    // relies on.
    Seen Look(std::int32_t index, const hostsim::CallSettings& settings, Image* layerInput) {
        Seen seen;
        const ErrorCode code = Within(
            [&](const InData& in, ParamDef* params[]) {
                ParamDef def{};
                EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, index, 0, 1, 24, &def), ErrNone);
                // The fields are copied out while the checkout is still open, because the record
                // goes back to the host below.
                seen.checkedOut = def.u.layer.world;
                seen.defaultLayer = def.u.layer.defaultLayer;
                seen.passed = params[index]->u.layer.world;
                return in.interact->CheckinParam(in.effectRef, &def);
            },
            settings, layerInput);
        EXPECT_EQ(code, ErrNone);
        EXPECT_TRUE(host.Accounting().Balanced());
        return seen;
    }

    // The two images differ in size, depth, padding and row order, so their records cannot be
    // mistaken for each other.
    Image input{6, 4, false, 8};
    Image other{3, 2, true, 0, true};
};

TEST_F(Checkout, LayerFollowsTheStoredChoice) {
    const Seen self = Look(kLayer, {}, &input);  // the declared default, -1
    EXPECT_TRUE(SameWorld(self.checkedOut, input.World()));
    EXPECT_TRUE(SameWorld(self.passed, input.World()));
    EXPECT_EQ(self.defaultLayer, -1);

    // The stored choice holds for later calls until another SetLayer replaces it.
    host.SetLayer(kLayer, LayerChoice::Of(other));
    const Seen image = Look(kLayer, {}, &input);
    EXPECT_TRUE(SameWorld(image.checkedOut, other.World()));
    EXPECT_TRUE(SameWorld(image.passed, other.World()));

    host.SetLayer(kLayer, LayerChoice::None());
    const Seen none = Look(kLayer, {}, &input);
    EXPECT_TRUE(SameWorld(none.checkedOut, EffectWorld{}));
    EXPECT_TRUE(SameWorld(none.passed, EffectWorld{}));
}

TEST_F(Checkout, CallSettingsOverrideTheLayerForThatCallOnly) {
    host.SetLayer(kLayer, LayerChoice::None());
    hostsim::CallSettings settings;
    settings.layers[kLayer] = LayerChoice::Of(other);
    const Seen overridden = Look(kLayer, settings, &input);
    EXPECT_TRUE(SameWorld(overridden.checkedOut, other.World()));
    EXPECT_TRUE(SameWorld(overridden.passed, other.World()));

    // With the override gone, the stored choice of no layer applies again and the world has no
    // data.
    const Seen after = Look(kLayer, {}, &input);
    EXPECT_EQ(after.checkedOut.data, nullptr);

    // An override for a parameter that is not a layer makes the call throw hostsim::Error instead
    // of answering a code.
    hostsim::CallSettings notALayer;
    notALayer.layers[1] = LayerChoice::Self();
    EXPECT_THROW(Look(kLayer, notALayer, &input), hostsim::Error);
}

TEST_F(Checkout, IndexZeroIsTheInputLayer) {
    EXPECT_TRUE(SameWorld(Look(0, {}, &input).checkedOut, input.World()));
    // A call without an input layer still lends index 0 successfully; the world it reports is
    // simply all zero.
    const Seen noInput = Look(0, {}, nullptr);
    EXPECT_TRUE(SameWorld(noInput.checkedOut, EffectWorld{}));
    EXPECT_TRUE(SameWorld(noInput.passed, EffectWorld{}));
}

TEST_F(Checkout, RefusesWhatItCannotLend) {
    Within([&](const InData& in, ParamDef**) {
        ParamDef def{};
        for (const std::int32_t index : {-1, 10, 1000}) {
            EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, index, 0, 1, 24, &def),
                      ErrBadCallbackParam)
                << index;
        }
        EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 1, 0, 1, 24, nullptr),
                  ErrBadCallbackParam);
        // Everything but the 0 in place of 24 is good, so that argument alone causes the refusal.
        EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 1, 0, 1, 0, &def), ErrBadCallbackParam);
        EXPECT_EQ(in.interact->CheckoutParam(nullptr, 1, 0, 1, 24, &def), ErrBadCallbackParam);
        EXPECT_EQ(in.interact->AddParam(in.effectRef, -1, &def), ErrBadCallbackParam);  // not setup
        // Only a record holding a checkout can be checked in, once.
        EXPECT_EQ(in.interact->CheckinParam(in.effectRef, &def), ErrBadCallbackParam);
        EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 1, 0, 1, 24, &def), ErrNone);
        EXPECT_EQ(in.interact->CheckinParam(in.effectRef, &def), ErrNone);
        // The first check-in took the checkout out of the record, so the same record cannot be
        // given back twice.
        EXPECT_EQ(in.interact->CheckinParam(in.effectRef, &def), ErrBadCallbackParam);
        EXPECT_EQ(in.interact->CheckinParam(in.effectRef, nullptr), ErrBadCallbackParam);
        return ErrNone;
    });
    const hostsim::Accounts accounts = host.Accounting();
    // Refused requests lend nothing, so just the one good checkout and its check-in appear here.
    EXPECT_EQ(accounts.paramsCheckedOut, 1);
    EXPECT_EQ(accounts.paramsCheckedIn, 1);
    // Refused calls count as well: three bad indexes, the null record, the zero, the null handle
    // and the one success make 7.
    EXPECT_EQ(accounts.Calls(hostsim::Callback::CheckoutParam), 7);
}

TEST_F(Checkout, FailedCheckinStillGivesTheRecordBack) {
    host.FailNthCall(hostsim::Callback::CheckinParam, 1, 55);
    Within([&](const InData& in, ParamDef**) {
        ParamDef def{};
        EXPECT_EQ(in.interact->CheckoutParam(in.effectRef, 2, 0, 1, 24, &def), ErrNone);
        // The caller gets the planned code 55, yet the checkout is closed and must not be counted
        // as still lent.
        EXPECT_EQ(in.interact->CheckinParam(in.effectRef, &def), 55);
        return ErrNone;
    });
    EXPECT_TRUE(host.Accounting().Balanced());
    EXPECT_EQ(host.Accounting().paramsCheckedIn, 1);
}

// Concurrent calls on one host each see their own input and layer override
// through their own handle and through the handle-less callbacks.
TEST_F(Checkout, ConcurrentCallsKeepTheirOwnLayers) {
    constexpr int kCallers = 8;
    // Both vectors are filled before the first thread starts, since growing them could move images
    // that callers are using.
    std::vector<Image> inputs, layers;
    for (int i = 0; i < kCallers; ++i) {
        // Sizes depend on the caller: number 3 has a 4 by 2 input and a 2 by 4 layer. Seeing
        // another caller's image would change the record and be noticed.
        inputs.emplace_back(i + 1, 2, false);
        layers.emplace_back(2, i + 1, true);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            hostsim::CallSettings settings;
            settings.layers[kLayer] = LayerChoice::Of(layers[static_cast<std::size_t>(i)]);
            for (int round = 0; round < 50; ++round) {
                Within(
                    [&](const InData& in, ParamDef* params[]) {
                        ParamDef def{};
                        in.interact->CheckoutParam(in.effectRef, kLayer, 0, 1, 24, &def);
                        const void* table = nullptr;
                        // Neither AcquireSuite nor FormatText is given a handle, so these two
                        // exercise the callbacks that must work for the calling thread without
                        // one.
                        in.basicSuite->AcquireSuite(kWorldSuiteName, 2, &table);
                        char text[32];
                        in.utils->FormatText(text, "%d", i);
                        if (!SameWorld(def.u.layer.world,
                                       layers[static_cast<std::size_t>(i)].World()) ||
                            !SameWorld(params[0]->u.layer.world,
                                       inputs[static_cast<std::size_t>(i)].World()) ||
                            table == nullptr || std::to_string(i) != text) {
                            // Threads add to one atomic tally, which is checked once after they
                            // have all been joined.
                            ++mismatches;
                        }
                        in.basicSuite->ReleaseSuite(kWorldSuiteName, 2);
                        return in.interact->CheckinParam(in.effectRef, &def);
                    },
                    settings, &inputs[static_cast<std::size_t>(i)]);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    const hostsim::Accounts accounts = host.Accounting();
    EXPECT_TRUE(accounts.Balanced());
    // Each of the 8 callers makes one checkout in each of 50 rounds, so 400 are expected; the
    // suite and text counts follow the same sum.
    EXPECT_EQ(accounts.paramsCheckedOut, kCallers * 50);
    EXPECT_EQ(accounts.suitesAcquired, kCallers * 50);
    EXPECT_EQ(accounts.Calls(hostsim::Callback::FormatText), kCallers * 50);
}

}  // namespace
