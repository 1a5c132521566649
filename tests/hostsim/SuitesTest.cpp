// The stand-in's suite broker, world suite and utility callbacks: what they
// lend, what they refuse, and how faults are injected.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effect/Controls.h"
#include "host/PixelTraits.h"

#include "tests/support/StandIn.h"

namespace {

using hostsim::Callback;
using hostsim::Image;

class Suites : public mvs::test::StandIn {};

struct SuiteCase {
    const char* name;
    const char* suite;
    std::int32_t version;
    // The expected verdict. It picks the branch of checks inside the call and the count of suites
    // acquired after it.
    bool offered;
};

// A name must match exactly, letter case included, and each offered name comes in one version: the
// world suite at 2 is lent, while 1 and 3 are refused.
const SuiteCase kSuiteCases[] = {
    {"World2", "PF World Suite", 2, true},
    {"Iterate8", "PF Iterate8 Suite", 1, true},
    {"Iterate16", "PF iterate16 Suite", 1, true},
    {"World1", "PF World Suite", 1, false},
    {"World3", "PF World Suite", 3, false},
    {"Iterate8Version2", "PF Iterate8 Suite", 2, false},
    {"Iterate16Version0", "PF iterate16 Suite", 0, false},
    {"Iterate16UpperCase", "PF Iterate16 Suite", 1, false},  // the host's spelling is lower case
    {"WorldLowerCase", "pf world suite", 2, false},
    {"Empty", "", 1, false},
    {"NullName", nullptr, 1, false},
};

// The parameter comes from WithParamInterface, because Suites already brings in the test base
// class and TestWithParam would bring in a second one.
class SuiteLookup : public Suites, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(SuiteLookup, LendsOnlyKnownNamesAndVersions) {
    const SuiteCase& c = GetParam();
    // Within runs the lambda as a call of the module, with live call data; outside such a call the
    // broker refuses everything.
    Within([&](const InData& in, ParamDef**) {
        const void* table = &c;  // must be overwritten either way
        const ErrorCode code = in.basicSuite->AcquireSuite(c.suite, c.version, &table);
        if (c.offered) {
            EXPECT_EQ(code, ErrNone);
            EXPECT_NE(table, nullptr);
            // An acquired suite is given back with the same name and version, or the accounts
            // would not balance.
            EXPECT_EQ(in.basicSuite->ReleaseSuite(c.suite, c.version), ErrNone);
        } else {
            EXPECT_NE(code, ErrNone);
            EXPECT_EQ(table, nullptr);
            // What was not lent cannot be released either; the broker reports an error instead of
            // counting a release.
            EXPECT_NE(in.basicSuite->ReleaseSuite(c.suite, c.version), ErrNone);
        }
        return ErrNone;
    });
    // Read after the call has ended. suitesAcquired counts only suites that were lent, while Calls
    // counts the attempt whether or not it was refused.
    const hostsim::Accounts accounts = host.Accounting();
    EXPECT_EQ(accounts.suitesAcquired, c.offered ? 1 : 0);
    EXPECT_TRUE(accounts.Balanced());
    EXPECT_EQ(accounts.Calls(Callback::AcquireSuite), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, SuiteLookup, ::testing::ValuesIn(kSuiteCases),
                         [](const auto& printed) { return std::string(printed.param.name); });

// Keeps the callback tables beyond the call that supplied them. The pointers can still be called
// through, but each function must notice that no call is current.
TEST_F(Suites, CallsWithoutACurrentCallAreRefused) {
    const BasicSuite* broker = nullptr;
    const UtilCallbacks* utils = nullptr;
    Within([&](const InData& in, ParamDef**) {
        broker = in.basicSuite;
        utils = in.utils;
        return ErrNone;
    });
    // Starts as a non-null pointer, so the null expected below must have been written by the
    // refused call.
    const void* table = &broker;
    EXPECT_EQ(broker->AcquireSuite("PF World Suite", 2, &table), ErrBadCallbackParam);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(broker->ReleaseSuite("PF World Suite", 2), ErrBadCallbackParam);
    // Holds text beforehand to show that a refused FormatText writes nothing, not even a
    // terminating zero.
    char buffer[16] = "kept";
    EXPECT_EQ(utils->FormatText(buffer, "%d", 5), ErrBadCallbackParam);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(host.Accounting().suitesAcquired, 0);
}

struct NewWorldCase {
    const char* name;
    std::int32_t width, height;
    PixelFormat format;
    // Passes a null pointer in place of the world to be filled in, with every other argument
    // valid.
    bool nullWorld;
};

// Each row has a single bad argument, so one check cannot cover for another that was lost.
const NewWorldCase kBadWorlds[] = {
    {"NegativeWidth", -1, 4, PixelFormatArgb32, false},
    {"NegativeHeight", 4, -1, PixelFormatArgb64, false},
    {"InvalidFormat", 4, 4, PixelFormatInvalid, false},
    {"UnknownFormat", 4, 4, 0x12345678, false},
    {"NullWorld", 4, 4, PixelFormatArgb32, true},
};

class BadNewWorld : public Suites, public ::testing::WithParamInterface<NewWorldCase> {};

TEST_P(BadNewWorld, IsRefusedAndCreatesNothing) {
    const NewWorldCase& c = GetParam();
    Within([&](const InData& in, ParamDef**) {
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        // Zeroed, so a data pointer that is still null afterwards shows that no memory was handed
        // out.
        EffectWorld world{};
        EXPECT_EQ(suite.NewWorld(in.effectRef, c.width, c.height, 1, c.format,
                                 c.nullWorld ? nullptr : &world),
                  ErrBadCallbackParam);
        EXPECT_EQ(world.data, nullptr);
        // Need acquired the suite, so it has to be released here for the balance checked below,
        // even though no world was made.
        in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        return ErrNone;
    });
    EXPECT_EQ(host.Accounting().worldsCreated, 0);
    EXPECT_TRUE(host.Accounting().Balanced());
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadNewWorld, ::testing::ValuesIn(kBadWorlds),
                         [](const auto& printed) { return std::string(printed.param.name); });

struct GoodWorldCase {
    const char* name;
    std::int32_t width, height;
    PixelFormat format;
    // Handed to NewWorld as it is: nonzero asks for zeroed memory, and zero leaves the contents
    // unspecified for this test.
    std::uint8_t clear;
};

// A width or height of zero is a valid request, unlike the negative sizes refused above.
const GoodWorldCase kGoodWorlds[] = {
    {"Argb32Cleared", 7, 5, PixelFormatArgb32, 1},   {"Argb64Cleared", 7, 5, PixelFormatArgb64, 1},
    {"Argb32Uncleared", 3, 2, PixelFormatArgb32, 0}, {"ZeroWidth", 0, 5, PixelFormatArgb32, 1},
    {"ZeroBoth", 0, 0, PixelFormatArgb64, 0},
};

class GoodNewWorld : public Suites, public ::testing::WithParamInterface<GoodWorldCase> {};

// Follows one world from creation through its reported size, depth and contents to its disposal,
// then checks the accounts.
TEST_P(GoodNewWorld, LendsAWorldOfThatSizeUntilDisposed) {
    const GoodWorldCase& c = GetParam();
    const bool deep = c.format == PixelFormatArgb64;
    Within([&](const InData& in, ParamDef**) {
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        EffectWorld world{};
        EXPECT_EQ(suite.NewWorld(in.effectRef, c.width, c.height, c.clear, c.format, &world),
                  ErrNone);
        EXPECT_EQ(world.width, c.width);
        EXPECT_EQ(world.height, c.height);
        EXPECT_EQ((world.flags & WorldFlagDeep) != 0, deep);
        // Holds for the empty sizes too, so a null data pointer cannot be read as a sign of an
        // empty world.
        EXPECT_NE(world.data, nullptr);
        // A row may be longer than its pixels but not shorter. Pixels take 4 bytes, or 8 when
        // deep, so 7 of them need at least 28 or 56.
        EXPECT_GE(world.rowBytes, c.width * (deep ? 8 : 4));
        // Contents are checked only when zeros were asked for. Rows are reached through rowBytes,
        // and padding after the pixels is not looked at.
        if (c.clear != 0) {
            for (std::int32_t y = 0; y < c.height; ++y) {
                const auto* row =
                    static_cast<const unsigned char*>(world.data) + y * world.rowBytes;
                for (std::int32_t i = 0; i < c.width * (deep ? 8 : 4); ++i) {
                    EXPECT_EQ(row[i], 0) << "row " << y << " byte " << i;
                }
            }
        }
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &world), ErrNone);
        in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        return ErrNone;
    });
    EXPECT_EQ(host.Accounting().worldsCreated, 1);
    EXPECT_TRUE(host.Accounting().Balanced());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GoodNewWorld, ::testing::ValuesIn(kGoodWorlds),
                         [](const auto& printed) { return std::string(printed.param.name); });

// Tries a zeroed world, one that belongs to an Image, a null pointer and a world already disposed;
// only the single valid disposal may count.
TEST_F(Suites, DisposeWorldRefusesWorldsItDidNotLend) {
    Image image(2, 2, false);
    Within([&](const InData& in, ParamDef**) {
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        EffectWorld zero{};
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &zero), ErrBadCallbackParam);
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &image.World()), ErrBadCallbackParam);
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, nullptr), ErrBadCallbackParam);
        EffectWorld world{};
        EXPECT_EQ(suite.NewWorld(in.effectRef, 2, 2, 1, PixelFormatArgb32, &world), ErrNone);
        // Copied before the disposal, so the second attempt passes the original pointer and sizes
        // whatever the first did to the struct.
        const EffectWorld lent = world;
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &world), ErrNone);
        EffectWorld again = lent;
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &again), ErrBadCallbackParam);
        // A handle that is no live call.
        EXPECT_EQ(suite.NewWorld(nullptr, 2, 2, 1, PixelFormatArgb32, &world), ErrBadCallbackParam);
        in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        return ErrNone;
    });
    // The refused disposal must leave the image's own world alone.
    EXPECT_EQ(image.World().data != nullptr, true);
    // One world was lent. The NewWorld call with a null handle is refused and adds nothing to the
    // count.
    EXPECT_EQ(host.Accounting().worldsCreated, 1);
    EXPECT_EQ(host.Accounting().worldsDisposed, 1);
}

// The fault here is not an error code: NewWorld reports success and a width of 8, but the data
// pointer is null, so a caller that looks only at the code would write through null.
TEST_F(Suites, WorldWithoutMemoryStillCountsAndDisposes) {
    host.SetNewWorldWithoutMemory(true);
    Within([&](const InData& in, ParamDef**) {
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        EffectWorld world{};
        EXPECT_EQ(suite.NewWorld(in.effectRef, 8, 8, 0, PixelFormatArgb32, &world), ErrNone);
        EXPECT_EQ(world.data, nullptr);
        EXPECT_EQ(world.width, 8);
        // Read while the call is still running: the world counts as created from the moment it is
        // lent.
        EXPECT_EQ(host.Accounting().worldsCreated, 1);
        // The disposal must recognise the world although it has no memory to be known by.
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &world), ErrNone);
        in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        return ErrNone;
    });
    EXPECT_TRUE(host.Accounting().Balanced());
}

// A host that hands out less than was asked: the world reports what it
// really holds (negative sizes included) and its memory covers that much.
TEST_F(Suites, WorldShortOfTheRequestReportsWhatItHolds) {
    // The last two fields are what the world should report after 8 x 8 was asked for.
    struct Case {
        std::int32_t shortWidth, shortHeight, width, height;
    };
    // The shortfall is subtracted from each side: 8 - 2 = 6 and 8 - 1 = 7, then 8 - 8 = 0, then 8
    // - 10 = -2 and 8 - 9 = -1.
    const Case cases[] = {{2, 1, 6, 7}, {0, 8, 8, 0}, {10, 9, -2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "short by " << c.shortWidth << " x " << c.shortHeight);
        host.SetNewWorldShortfall(c.shortWidth, c.shortHeight);
        Within([&](const InData& in, ParamDef**) {
            const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
            EffectWorld world{};
            EXPECT_EQ(suite.NewWorld(in.effectRef, 8, 8, 1, PixelFormatArgb64, &world), ErrNone);
            EXPECT_EQ(world.width, c.width);
            EXPECT_EQ(world.height, c.height);
            // Memory is handed out even when the reported size is zero or negative.
            EXPECT_NE(world.data, nullptr);
            // Runs only for a positive height. In these cases that also keeps the negative width
            // from being turned into a huge unsigned length.
            for (std::int32_t y = 0; y < c.height; ++y) {  // every reported byte is the world's
                std::memset(static_cast<char*>(world.data) + y * world.rowBytes, 1,
                            static_cast<std::size_t>(c.width) * 8);
            }
            EXPECT_EQ(suite.DisposeWorld(in.effectRef, &world), ErrNone);
            in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            return ErrNone;
        });
    }
    // The shortfall stays set until it is changed, so it is put back to none.
    host.SetNewWorldShortfall(0, 0);
    EXPECT_TRUE(host.Accounting().Balanced());
}

// A disposed world's memory serves the next world of its size, and comes
// back as a new world would: zeros when cleared, the pattern otherwise,
// never the pixels the module left in it. With the pattern switched off an
// uncleared world holds what the last one left, as a recycled buffer does.
TEST_F(Suites, DisposedMemoryComesBackAsANewWorld) {
    struct Case {
        PixelFormat format;
        std::uint8_t clear;
        bool patterned;
    };
    // Expected bytes, in order: 0x00, 0xA5, 0x00, 0xA5, then 0x00 for the cleared world without
    // the pattern and 0x3C for the uncleared one.
    const Case cases[] = {{PixelFormatArgb32, 1, true},  {PixelFormatArgb32, 0, true},
                          {PixelFormatArgb64, 1, true},  {PixelFormatArgb64, 0, true},
                          {PixelFormatArgb32, 1, false}, {PixelFormatArgb64, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " clear " << +c.clear
                                        << " patterned " << c.patterned);
        host.SetPatternedWorlds(c.patterned);
        Within([&](const InData& in, ParamDef**) {
            const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
            EffectWorld first{};
            EXPECT_EQ(suite.NewWorld(in.effectRef, 5, 3, c.clear, c.format, &first), ErrNone);
            const auto bytes = static_cast<std::size_t>(first.rowBytes) * 3;
            // The mark differs from both the zeros and the 0xA5 pattern, so whatever the second
            // world holds tells where it came from.
            std::memset(first.data, 0x3C, bytes);
            // Noted before the disposal and used only as an address to compare, not to read
            // through.
            const void* const memory = first.data;
            EXPECT_EQ(suite.DisposeWorld(in.effectRef, &first), ErrNone);
            EffectWorld second{};
            EXPECT_EQ(suite.NewWorld(in.effectRef, 5, 3, c.clear, c.format, &second), ErrNone);
            // The byte checks depend on this: only if the same memory came back do they say
            // anything about what happens to old pixels.
            EXPECT_EQ(second.data, memory);
            // Clearing wins over the pattern setting; the old mark may show only when neither
            // applies.
            const unsigned char expected = c.clear != 0 ? 0x00 : (c.patterned ? 0xA5 : 0x3C);
            const auto* const data = static_cast<const unsigned char*>(second.data);
            for (std::size_t i = 0; i < bytes; ++i) {
                // Stops at the first wrong byte, which avoids a failure for every byte of the
                // world. The plus sign prints the byte as a number.
                if (data[i] != expected) {
                    ADD_FAILURE() << "byte " << i << " holds " << +data[i];
                    break;
                }
            }
            EXPECT_EQ(suite.DisposeWorld(in.effectRef, &second), ErrNone);
            in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            return ErrNone;
        });
    }
    // Puts the pattern back on after the last case switched it off.
    host.SetPatternedWorlds(true);
    // Six cases with two worlds each. A world made from recycled memory counts as newly created.
    EXPECT_EQ(host.Accounting().worldsCreated, 12);
    EXPECT_TRUE(host.Accounting().Balanced());
}

// Renders on several threads make and dispose worlds at once: no two worlds
// lent at the same time share memory, and every one is accounted for.
TEST_F(Suites, WorldsMadeOnManyThreadsAtOnceNeverShareMemory) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    // Sets the host's own pool, which is separate from the six threads started below.
    host.SetThreads(3);
    Within([&](const InData& in, ParamDef**) {
        // Acquired once on the calling thread and then shared; the worker threads only make and
        // dispose worlds.
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        // The threads only count faults, and the single assertion is made after they have
        // finished.
        std::atomic<int> faults{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Marks run from 1 to 6. None is zero, so a world cleared by another thread's
                // request would also be noticed.
                const auto mark = static_cast<unsigned char>(t + 1);
                for (int round = 0; round < kRounds; ++round) {
                    EffectWorld world{};
                    // Heights alternate between 4 and 5, so disposed memory of two sizes is in
                    // circulation at once.
                    if (suite.NewWorld(in.effectRef, 16, 4 + round % 2, 1, PixelFormatArgb32,
                                       &world) != ErrNone) {
                        ++faults;
                        // No world was lent in this round, so there is nothing to fill or dispose.
                        continue;
                    }
                    const auto bytes = static_cast<std::size_t>(world.rowBytes) *
                                       static_cast<std::size_t>(world.height);
                    auto* const data = static_cast<unsigned char*>(world.data);
                    std::memset(data, mark, bytes);
                    // Widens the gap between writing and checking, in which another thread could
                    // write to memory handed out twice.
                    std::this_thread::yield();
                    for (std::size_t i = 0; i < bytes; ++i) {
                        if (data[i] != mark) {
                            ++faults;
                            break;
                        }
                    }
                    if (suite.DisposeWorld(in.effectRef, &world) != ErrNone) {
                        ++faults;
                    }
                }
            });
        }
        // Joined inside the lambda because the workers use this call's handle; once the call has
        // ended, the host would refuse them.
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(faults.load(), 0);
        in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        return ErrNone;
    });
    // 6 threads × 40 rounds = 240 worlds, and a lost update to the counters would show here.
    EXPECT_EQ(host.Accounting().worldsCreated, kThreads * kRounds);
    EXPECT_TRUE(host.Accounting().Balanced());
}

// Acquiring calls that fail lend nothing; releasing calls that fail still
// take their resource back, so the accounts speak only of the module.
TEST_F(Suites, InjectedFaultsHitTheNthCallOnly) {
    host.FailNthCall(Callback::NewWorld, 2, 91);
    host.FailNthCall(Callback::DisposeWorld, 1, 92);
    host.FailNthCall(Callback::ReleaseSuite, 1, 93);
    host.FailNthCall(Callback::AcquireSuite, 2, 94);
    Within([&](const InData& in, ParamDef**) {
        // This is the first AcquireSuite call. The fault is set on the second, so another
        // acquisition placed before this line would make Need fail instead.
        const auto& suite = Need<WorldSuite2>(in, kWorldSuiteName, kWorldSuiteVersion);
        const void* table = &in;
        EXPECT_EQ(in.basicSuite->AcquireSuite(kIterate8SuiteName, 1, &table), 94);
        EXPECT_EQ(table, nullptr);
        EffectWorld first{}, second{}, third{};
        EXPECT_EQ(suite.NewWorld(in.effectRef, 2, 2, 1, PixelFormatArgb32, &first), ErrNone);
        EXPECT_EQ(suite.NewWorld(in.effectRef, 2, 2, 1, PixelFormatArgb32, &second), 91);
        // A failed NewWorld leaves the struct without memory, and so nothing to dispose.
        EXPECT_EQ(second.data, nullptr);
        // The fault was for the second call alone; the third succeeds.
        EXPECT_EQ(suite.NewWorld(in.effectRef, 2, 2, 1, PixelFormatArgb32, &third), ErrNone);
        // The code reports failure, yet the world has been taken back and must not be disposed
        // again.
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &first), 92);
        EXPECT_EQ(suite.DisposeWorld(in.effectRef, &third), ErrNone);
        EXPECT_EQ(in.basicSuite->ReleaseSuite(kWorldSuiteName, kWorldSuiteVersion), 93);
        return ErrNone;
    });
    // Worlds created are the first and third, and both disposals count, including the one that
    // returned 92. The refused second suite is not among those acquired, but the failed NewWorld
    // is among the three calls.
    const hostsim::Accounts accounts = host.Accounting();
    EXPECT_EQ(accounts.worldsCreated, 2);
    EXPECT_EQ(accounts.worldsDisposed, 2);
    EXPECT_EQ(accounts.suitesAcquired, 1);
    EXPECT_TRUE(accounts.Balanced());
    EXPECT_EQ(accounts.Calls(Callback::NewWorld), 3);
}

// This fault is tied to a suite's name and not to a call number, so it repeats until the faults
// are cleared and leaves other suites available.
TEST_F(Suites, FailAcquireHitsOneSuiteUntilCleared) {
    host.FailAcquire(kIterate16SuiteName, 77);
    Within([&](const InData& in, ParamDef**) {
        const void* table = &in;
        EXPECT_EQ(in.basicSuite->AcquireSuite(kIterate16SuiteName, 1, &table), 77);
        EXPECT_EQ(table, nullptr);
        // Asked again to show that the fault is not used up by its first hit.
        EXPECT_EQ(in.basicSuite->AcquireSuite(kIterate16SuiteName, 1, &table), 77);
        EXPECT_NE(Acquire<Iterate8Suite1>(in, kIterate8SuiteName, 1), nullptr);
        in.basicSuite->ReleaseSuite(kIterate8SuiteName, 1);
        return ErrNone;
    });
    // Cleared between two calls of the module; the same host then lends the suite it had refused.
    host.ClearFaults();
    Within([&](const InData& in, ParamDef**) {
        EXPECT_NE(Acquire<Iterate16Suite1>(in, kIterate16SuiteName, 1), nullptr);
        in.basicSuite->ReleaseSuite(kIterate16SuiteName, 1);
        return ErrNone;
    });
    EXPECT_TRUE(host.Accounting().Balanced());
    // The count runs over both calls: one Iterate8 and one Iterate16 suite. The two refused
    // requests add nothing.
    EXPECT_EQ(host.Accounting().suitesAcquired, 2);
}

// ---- Utility callbacks -----------------------------------------------------

struct ConversionCase {
    const char* name;
    // Depth of the source and of the destination; true means 16-bit channels.
    bool fromDeep, toDeep;
    std::vector<std::uint16_t> from, to;  // four channels each
};

// Full scale is 255 in 8 bits and 32768 in 16, with rounding to the nearest. Widening 1 gives
// 128.5, so 129. Narrowing 64 gives 0.498, so 0, while 65 gives 0.506, so 1, and 16384 gives
// 127.5, so 128.
const ConversionCase kConversions[] = {
    {"EightToEight", false, false, {0, 1, 128, 255}, {0, 1, 128, 255}},
    {"EightToSixteen", false, true, {0, 1, 128, 255}, {0, 129, 16448, 32768}},
    {"SixteenToEight", true, false, {64, 65, 16384, 32768}, {0, 1, 128, 255}},
    {"SixteenToSixteen", true, true, {0, 1, 16384, 32768}, {0, 1, 16384, 32768}},
};

class CopyWorld : public Suites, public ::testing::WithParamInterface<ConversionCase> {};

// Source 3 x 2 padded top-down, destination 2 x 3 bottom-up: only the
// 2 x 2 overlap is written, converted between depths.
TEST_P(CopyWorld, CopiesTheOverlapConverted) {
    const ConversionCase& c = GetParam();
    const bool toDeep = c.toDeep;
    // The two images differ in size, padding and row direction, so a copy that walked the memory
    // straight through would misplace pixels.
    Image src(3, 2, c.fromDeep, 12, false);
    Image dst(2, 3, toDeep, 8, true);
    // Every source pixel gets the same four values, so the expected result is one pixel repeated;
    // only the channels and the area are under test here.
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 3; ++x) {
            if (c.fromDeep) {
                src.At16(x, y) = {c.from[0], c.from[1], c.from[2], c.from[3]};
            } else {
                src.At8(x, y) = {
                    static_cast<std::uint8_t>(c.from[0]), static_cast<std::uint8_t>(c.from[1]),
                    static_cast<std::uint8_t>(c.from[2]), static_cast<std::uint8_t>(c.from[3])};
            }
        }
    }
    const std::vector<std::uint16_t> untouched{7, 7, 7, 7};
    // Row 2 of the destination lies below the source's two rows. The destination is narrower than
    // the source, so no column needs marking.
    for (std::int32_t x = 0; x < 2; ++x) {
        if (toDeep) {
            dst.At16(x, 2) = {7, 7, 7, 7};
        } else {
            dst.At8(x, 2) = {7, 7, 7, 7};
        }
    }

    EXPECT_EQ(Within([&](const InData& in, ParamDef**) {
                  return in.utils->CopyWorld(in.effectRef, &src.World(), &dst.World(), nullptr,
                                             nullptr);
              }),
              ErrNone);

    // Channels lists the pixels row by row from the top without the padding: four converted pixels
    // for rows 0 and 1, then the two marked ones of row 2.
    std::vector<std::uint16_t> expected;
    for (std::int32_t i = 0; i < 4; ++i) {
        expected.insert(expected.end(), c.to.begin(), c.to.end());
    }
    expected.insert(expected.end(), untouched.begin(), untouched.end());
    expected.insert(expected.end(), untouched.begin(), untouched.end());
    EXPECT_EQ(dst.Channels(), expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyWorld, ::testing::ValuesIn(kConversions),
                         [](const auto& printed) { return std::string(printed.param.name); });

// Each refused call is made inside a live call, so the refusal comes from the arguments and not
// from the lack of a current call.
TEST_F(Suites, UtilitiesRefuseWhatTheyCannotUse) {
    Image image(2, 2, false);
    const Rect rect{0, 0, 1, 1};
    Within([&](const InData& in, ParamDef**) {
        EffectWorld* world = &image.World();
        EXPECT_EQ(in.utils->CopyWorld(in.effectRef, nullptr, world, nullptr, nullptr),
                  ErrBadCallbackParam);
        EXPECT_EQ(in.utils->CopyWorld(in.effectRef, world, nullptr, nullptr, nullptr),
                  ErrBadCallbackParam);
        // A rectangle is refused even when it lies within the world; the copies that succeed in
        // these tests pass null there.
        EXPECT_EQ(in.utils->CopyWorld(in.effectRef, world, world, &rect, nullptr),
                  ErrBadCallbackParam);
        // A copy of the struct that still points at the image's memory, with nothing but the
        // height spoilt.
        EffectWorld negative = *world;
        negative.height = -2;
        EXPECT_EQ(in.utils->CopyWorld(in.effectRef, &negative, world, nullptr, nullptr),
                  ErrBadCallbackParam);
        // The size stays 2 x 2, so there are pixels to fill but nowhere to write them.
        EffectWorld noMemory = *world;
        noMemory.data = nullptr;
        EXPECT_EQ(in.utils->FillWorld(in.effectRef, nullptr, nullptr, &noMemory),
                  ErrBadCallbackParam);
        EXPECT_EQ(in.utils->FillWorld(in.effectRef, nullptr, nullptr, nullptr),
                  ErrBadCallbackParam);
        EXPECT_EQ(in.utils->FormatText(nullptr, "%d", 1), ErrBadCallbackParam);
        return ErrNone;
    });
}

// Runs at both depths on a padded bottom-up image, where the rows have to be found through a
// negative rowBytes.
TEST_F(Suites, FillWorldClearsEveryChannel) {
    for (const bool deep : {false, true}) {
        Image image(4, 3, deep, 8, true);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < 4; ++x) {
                if (deep) {
                    // No channel starts at zero, so one that the fill skipped would stand out.
                    image.At16(x, y) = {32768, 1, 2, 3};
                } else {
                    image.At8(x, y) = {255, 1, 2, 3};
                }
            }
        }
        EXPECT_EQ(Within([&](const InData& in, ParamDef**) {
                      return in.utils->FillWorld(in.effectRef, nullptr, nullptr, &image.World());
                  }),
                  ErrNone);
        // 4 x 3 pixels of 4 channels make 48 zeros; the first channel is cleared like the others.
        EXPECT_EQ(image.Channels(), std::vector<std::uint16_t>(4 * 3 * 4, 0)) << "deep " << deep;
    }
}

// Worlds large enough that the host shares their rows out in several
// blocks: a copy, a fill and the clear before a render reach every row, and
// only the rows and columns they should, at every thread count.
struct SharedRowsCase {
    const char* name;
    // Set on the host before the work starts; the expected pixels do not depend on it.
    std::int32_t threads;
    bool fromDeep, toDeep;
    // Extra bytes after the pixels of each row.
    std::int32_t padding;
    bool bottomUp;
    // The destination the source's size and layout (as a render's output
    // and input are), else larger and the other way up.
    bool sameShape;
};

// The rows with matching shapes keep the depth as well, so source and destination there have the
// same layout in memory, while the others need a copy row by row.
const SharedRowsCase kSharedRowsCases[] = {
    {"OneThread8", 1, false, false, 0, false, false},
    {"FourThreads8PaddedBottomUp", 4, false, false, 12, true, false},
    {"ManyThreads16", 16, true, true, 0, false, false},
    {"ManyThreads8To16BottomUp", 16, false, true, 8, true, false},
    {"FourThreads16To8Padded", 4, true, false, 24, false, false},
    {"OneThread16SameShape", 1, true, true, 0, false, true},
    {"ManyThreads8SameShape", 16, false, false, 0, false, true},
    {"ManyThreads16SameShapeBottomUp", 16, true, true, 0, true, true},
    {"FourThreads8SameShapePadded", 4, false, false, 12, false, true},
};

// 300 x 997 pixels: several blocks of rows in either depth, the last short.
constexpr std::int32_t kLargeWidth = 300;
constexpr std::int32_t kLargeHeight = 997;

// Neighbouring columns, rows and channels get different values, so a shifted or swapped one shows.
// Pixel (1, 2), channel 3 gives 7 + 26 + 93 = 126. The last pixel's channel 3 sums to 15134, which
// wraps to 30 in 8 bits and stays as it is in 16.
std::uint16_t PatternChannel(std::int32_t x, std::int32_t y, std::int32_t channel, bool deep) {
    const std::int32_t max = deep ? kChannelMax16 : kChannelMax8;
    return static_cast<std::uint16_t>((x * 7 + y * 13 + channel * 31) % (max + 1));
}

// Writes in the image's own depth without converting: for an 8-bit image the values must already
// fit in 8 bits, as the casts would cut off the rest.
void SetPixel(Image& image, std::int32_t x, std::int32_t y, const std::uint16_t (&c)[4]) {
    if (image.Deep()) {
        image.At16(x, y) = {c[0], c[1], c[2], c[3]};
    } else {
        image.At8(x, y) = {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                           static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3])};
    }
}

class SharedRows : public Suites, public ::testing::WithParamInterface<SharedRowsCase> {};

// Copies a patterned source over a destination filled with sevens, checks each channel, and then
// clears the same destination.
TEST_P(SharedRows, CopyAndFillReachEveryRowAndNoMore) {
    const SharedRowsCase& c = GetParam();
    host.SetThreads(c.threads);
    Image src(kLargeWidth, kLargeHeight, c.fromDeep, c.padding, c.bottomUp);
    for (std::int32_t y = 0; y < kLargeHeight; ++y) {
        for (std::int32_t x = 0; x < kLargeWidth; ++x) {
            const std::uint16_t channels[4] = {
                PatternChannel(x, y, 0, c.fromDeep), PatternChannel(x, y, 1, c.fromDeep),
                PatternChannel(x, y, 2, c.fromDeep), PatternChannel(x, y, 3, c.fromDeep)};
            SetPixel(src, x, y, channels);
        }
    }
    // The larger destination has 3 more columns and 2 more rows, which the copy must leave alone,
    // and its rows run the opposite way.
    Image dst = c.sameShape
                    ? Image(kLargeWidth, kLargeHeight, c.toDeep, c.padding, c.bottomUp)
                    : Image(kLargeWidth + 3, kLargeHeight + 2, c.toDeep, c.padding, !c.bottomUp);
    const std::uint16_t seven[4] = {7, 7, 7, 7};
    for (std::int32_t y = 0; y < dst.Height(); ++y) {
        for (std::int32_t x = 0; x < dst.Width(); ++x) {
            SetPixel(dst, x, y, seven);
        }
    }

    // Fatal, since the comparison of every pixel below would mean nothing after a failed copy.
    ASSERT_EQ(Within([&](const InData& in, ParamDef**) {
                  return in.utils->CopyWorld(in.effectRef, &src.World(), &dst.World(), nullptr,
                                             nullptr);
              }),
              ErrNone);
    const std::vector<std::uint16_t> copied = dst.Channels();
    for (std::int32_t y = 0; y < dst.Height(); ++y) {
        for (std::int32_t x = 0; x < dst.Width(); ++x) {
            for (std::int32_t channel = 0; channel < 4; ++channel) {
                // Outside the source's area the seven must survive; inside it the pattern is
                // expected, converted only when the depths differ.
                std::uint16_t expected = 7;
                if (x < kLargeWidth && y < kLargeHeight) {
                    const std::uint16_t from = PatternChannel(x, y, channel, c.fromDeep);
                    expected = c.fromDeep == c.toDeep ? from
                               : c.toDeep             ? WidenChannel(from)
                                                      : NarrowChannel(from);
                }
                // Row by row from the top, four channels to a pixel, using the destination's
                // width, which may be larger than the source's. The largest index, about 1.2
                // million, fits in 32 bits.
                const auto at = static_cast<std::size_t>((y * dst.Width() + x) * 4 + channel);
                // Fatal, so one misplaced row does not produce a failure for each of its channels.
                ASSERT_EQ(copied[at], expected)
                    << "pixel " << x << ", " << y << " channel " << channel;
            }
        }
    }

    ASSERT_EQ(Within([&](const InData& in, ParamDef**) {
                  return in.utils->FillWorld(in.effectRef, nullptr, nullptr, &dst.World());
              }),
              ErrNone);
    EXPECT_EQ(dst.Channels(), std::vector<std::uint16_t>(copied.size(), 0));
}

// Every byte of every output row, the padding too, is zero when the module
// is called, whatever it held: Completion 0 copies the input, which writes
// only pixels, so any byte the clear missed would still hold its poison.
TEST_P(SharedRows, RenderClearsTheWholeOutputFirst) {
    const SharedRowsCase& c = GetParam();
    host.SetThreads(c.threads);
    host.SetValue(mvs::ParamCompletion, 0);
    // Never painted, so the pixels copied from it are zero too, and one check can cover the whole
    // row. Input and output share the destination's depth; fromDeep plays no part in this test.
    Image input(kLargeWidth, kLargeHeight, c.toDeep);
    Image output(kLargeWidth, kLargeHeight, c.toDeep, c.padding, c.bottomUp);
    EffectWorld& world = output.World();
    // A bottom-up world has a negative rowBytes. The length of a row needs its absolute value,
    // while stepping from row to row keeps the sign.
    const std::int32_t stride = world.rowBytes < 0 ? -world.rowBytes : world.rowBytes;
    for (std::int32_t y = 0; y < kLargeHeight; ++y) {
        // Poisons the whole stride, padding included. The row offset is computed as a signed
        // pointer difference, because it may run backwards.
        std::memset(
            static_cast<std::byte*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowBytes,
            0xAB, static_cast<std::size_t>(stride));
    }
    ASSERT_EQ(host.Render({}, input, output), ErrNone);
    for (std::int32_t y = 0; y < kLargeHeight; ++y) {
        const auto* row = static_cast<const std::byte*>(world.data) +
                          static_cast<std::ptrdiff_t>(y) * world.rowBytes;
        for (std::int32_t at = 0; at < stride; ++at) {
            // Fatal inside the loops, so the first byte that was missed is the only one reported.
            ASSERT_EQ(row[at], std::byte{0}) << "row " << y << " byte " << at;
        }
    }
}

// A stand-in for the module is served a render as the module is: the
// render command, the output world itself, already cleared, padding and all.
TEST_P(SharedRows, RenderWithHandsItsEntryTheClearedOutput) {
    const SharedRowsCase& c = GetParam();
    host.SetThreads(c.threads);
    Image input(kLargeWidth, kLargeHeight, c.toDeep);
    Image output(kLargeWidth, kLargeHeight, c.toDeep, c.padding, c.bottomUp);
    EffectWorld& world = output.World();
    const std::int32_t stride = world.rowBytes < 0 ? -world.rowBytes : world.rowBytes;
    // Finds a row from the top in either direction, since the signed rowBytes carries the layout.
    const auto row = [&](std::int32_t y) {
        return static_cast<std::byte*>(world.data) +
               static_cast<std::ptrdiff_t>(y) * world.rowBytes;
    };
    for (std::int32_t y = 0; y < kLargeHeight; ++y) {
        std::memset(row(y), 0xAB, static_cast<std::size_t>(stride));
    }
    std::int32_t calls = 0;
    const ErrorCode code = host.RenderWith(
        [&](std::int32_t cmd, InData*, OutData*, ParamDef*[], EffectWorld* handed) {
            // The count shows that the entry is run once for a render; without it, an entry that
            // was skipped would leave the checks inside it unmade.
            ++calls;
            EXPECT_EQ(cmd, CmdRender);
            // Compares addresses, so an equal copy of the output's world would not do.
            EXPECT_EQ(handed, &world);
            // Checked inside the entry, because the clear has to be finished before the module
            // gets control, not merely by the end of the render.
            for (std::int32_t y = 0; y < kLargeHeight; ++y) {
                for (std::int32_t at = 0; at < stride; ++at) {
                    if (row(y)[at] != std::byte{0}) {
                        ADD_FAILURE() << "row " << y << " byte " << at << " not cleared";
                        // Leaves after the first missed byte. The different code then makes the
                        // check of the returned value fail too.
                        return ErrorCode{ErrNone};
                    }
                }
            }
            // A distinctive code, to show that the host passes on the entry's result unchanged.
            return ErrorCode{123};
        },
        {}, input, output);
    EXPECT_EQ(code, 123);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SharedRows, ::testing::ValuesIn(kSharedRowsCases),
                         [](const auto& printed) { return std::string(printed.param.name); });

// Two worlds over the same memory, a row apart: the rows are copied in
// order, each read before it is overwritten only by the row above, as one
// thread copies them; more threads must not change the result.
TEST_F(Suites, CopyBetweenWorldsSharingMemoryKeepsTheOneThreadResult) {
    // Whole images from the run with one thread and the run with sixteen. Each run paints a new
    // image, so the second does not start from the first one's result.
    std::vector<std::uint16_t> results[2];
    const std::int32_t threadCounts[2] = {1, 16};
    for (std::size_t run = 0; run < 2; ++run) {
        host.SetThreads(threadCounts[run]);
        Image image(kLargeWidth, kLargeHeight, false);
        for (std::int32_t y = 0; y < kLargeHeight; ++y) {
            for (std::int32_t x = 0; x < kLargeWidth; ++x) {
                const std::uint16_t channels[4] = {
                    PatternChannel(x, y, 0, false), PatternChannel(x, y, 1, false),
                    PatternChannel(x, y, 2, false), PatternChannel(x, y, 3, false)};
                SetPixel(image, x, y, channels);
            }
        }
        // Rows 0 to 995 of the image. The height is one less so that the world below, which starts
        // a row later, ends exactly at the image's last row.
        EffectWorld upper = image.World();
        upper.height = kLargeHeight - 1;
        EffectWorld lower = upper;
        // Row r of this world is row r + 1 of the other, so what a row holds when it is read
        // depends on which rows have been written by then.
        lower.data = static_cast<std::byte*>(upper.data) + upper.rowBytes;
        ASSERT_EQ(Within([&](const InData& in, ParamDef**) {
                      return in.utils->CopyWorld(in.effectRef, &upper, &lower, nullptr, nullptr);
                  }),
                  ErrNone);
        results[run] = image.Channels();
    }
    EXPECT_TRUE(results[0] == results[1]);
}

// Strings and numbers are expanded as printf does, and the carriage return passes through as an
// ordinary character.
TEST_F(Suites, FormatTextPrintsIntoTheBuffer) {
    char buffer[64];
    EXPECT_EQ(Within([&](const InData& in, ParamDef**) {
                  return in.utils->FormatText(buffer, "%s, v%d.%d\r%s", "Name", 1, 8, "tail");
              }),
              ErrNone);
    EXPECT_STREQ(buffer, "Name, v1.8\rtail");
}

// Needs no host, so it is a plain test without the fixture. The constructor must throw rather than
// leave a module that is not loaded.
TEST(Module, FailsWithTheLoadersMessage) {
    try {
        hostsim::Module module("/nonexistent/Morvenshutter-missing.so");
        FAIL() << "loaded a missing file";
    } catch (const hostsim::Error& error) {
        // Looks only for the file's name, because the wording around it is the loader's and
        // differs between systems.
        EXPECT_NE(std::string(error.what()).find("Morvenshutter-missing.so"), std::string::npos);
    }
}

}  // namespace
