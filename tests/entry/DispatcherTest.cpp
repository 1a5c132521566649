// MainEntry's small commands: about, global setup, the dynamic-flags query
// and commands it does not know.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/LoadedModule.h"

namespace {

using hostsim::Callback;

// Longest text the message field can carry: kReturnMessageSize is 256 bytes and the last one is
// the terminating NUL.
constexpr std::size_t kCut = 255;
constexpr char kNotice[] =
    "Copyright 2026 the Morvenshutter developers.\r\r"
    "Wipes layer based on property of another layer.";

// "%s\r%s, v%d.%d  (%s)\r%s%s" spelt out piece by piece, cut at 255.
std::string ExpectedAbout(const std::string& previous) {
    // The fixed part is 138 characters, 45 up to the second carriage return and 93 of notice, so
    // at most 117 characters of the previous message survive the cut. The previous message goes
    // last, which means a long one loses its own end and never the notice.
    std::string text = std::string("Lumarok 1.9.1") + "\r" + "Morvenshutter" + ", v" + "1" + "." +
                       "8" + "  (" + "Win x64" + ")" + "\r" + kNotice + previous;
    return text.substr(0, kCut);
}

// Sets up the parameters before each test and afterwards checks that whatever the module borrowed
// from the host was given back. The derived fixtures inherit both, so a test that overrides SetUp
// or TearDown has to call these.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.SetupParams(), ErrNone);
        // Parameter setup makes host calls of its own; clearing the counts here lets tests compare
        // against exact numbers, such as one checkout or no calls at all.
        host.ResetAccounting();
    }
    void TearDown() override { EXPECT_TRUE(host.Accounting().Balanced()); }

    // GoogleTest builds a new fixture for each test, so keys, values and injected failures set on
    // this host do not carry over to the next one.
    hostsim::Host host{mvs::test::LoadedModule()};
};

// OutData followed by bytes the module must not touch.
struct GuardedOut {
    OutData out;
    char tail[32];
};

struct AboutCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    std::string previous;  // the host's return message before the call
    bool unterminated;     // all 256 bytes non-NUL
};

class About : public Dispatcher, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(About, FormatsTheTextWithThePreviousMessage) {
    const AboutCase& c = GetParam();
    GuardedOut guarded;
    // Fills the message field as well as the tail: bytes after the previous message's NUL are 'Z',
    // so reading past that NUL would show up in the text.
    std::memset(&guarded, 'Z', sizeof guarded);
    // Distinct values in the fields that the command must leave alone, compared again after the
    // call.
    guarded.out.version = 0x11111111;
    guarded.out.numParams = 7;
    guarded.out.outFlags = 0x22222222;
    guarded.out.outFlags2 = 0x33333333;
    std::string previous = c.previous;
    if (c.unterminated) {
        previous.assign(kReturnMessageSize, 'm');
        std::memcpy(guarded.out.returnMessage, previous.data(), kReturnMessageSize);
        previous.resize(kCut);  // the module takes at most what fits
    } else {
        // The extra byte copies the terminating NUL, which the surrounding 'Z' filling would not
        // supply.
        std::memcpy(guarded.out.returnMessage, previous.c_str(), previous.size() + 1);
    }

    ASSERT_EQ(host.Call(CmdAbout, guarded.out), ErrNone);

    const std::string expected = ExpectedAbout(previous);
    EXPECT_EQ(std::string(guarded.out.returnMessage), expected);
    EXPECT_LE(expected.size(), kCut);
    EXPECT_EQ(guarded.out.version, 0x11111111u);
    EXPECT_EQ(guarded.out.numParams, 7);
    EXPECT_EQ(guarded.out.outFlags, 0x22222222u);
    EXPECT_EQ(guarded.out.outFlags2, 0x33333333u);
    // An overrun of OutData would replace some of these 'Z' bytes. The length is passed explicitly
    // because the tail has no NUL.
    EXPECT_EQ(std::string(guarded.tail, sizeof guarded.tail),
              std::string(sizeof guarded.tail, 'Z'));
}

// With 138 fixed characters, "CutAt255" would reach 342: 117 of its x's are kept and "tail" is
// lost. "Unterminated" likewise ends in 117 m's.
INSTANTIATE_TEST_SUITE_P(
    Messages, About,
    ::testing::Values(AboutCase{"Empty", "", false}, AboutCase{"Short", "\rHost 4.2", false},
                      // Long enough that the whole text passes 255 characters.
                      AboutCase{"CutAt255", std::string(200, 'x') + "tail", false},
                      AboutCase{"Unterminated", "", true}),
    [](const auto& printed) { return std::string(printed.param.name); });

TEST_F(Dispatcher, AboutThroughTheConvenienceCall) {
    std::string text;
    ASSERT_EQ(host.About(text), ErrNone);
    EXPECT_EQ(text, ExpectedAbout(""));
    EXPECT_EQ(text.find('\n'), std::string::npos);  // lines end in a lone carriage return
}

// The results of the formatting calls are not examined: a first call that
// fails must leave an empty text behind, not stack bytes.
TEST_F(Dispatcher, AboutAfterAFailedFormatGivesAnEmptyMessage) {
    host.FailNthCall(hostsim::Callback::FormatText, 1, ErrBadCallbackParam);
    OutData out{};
    // Leaves the last byte at the zero from the initializer, so the old message is a valid string
    // of 255 q's that the call has to replace with an empty one.
    std::memset(out.returnMessage, 'q', sizeof out.returnMessage - 1);
    ASSERT_EQ(host.Call(CmdAbout, out), ErrNone);
    EXPECT_STREQ(out.returnMessage, "");
}

struct FlagsCase {
    std::uint32_t outFlags, outFlags2;
};

class GlobalSetup : public Dispatcher, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(GlobalSetup, SetsTheVersionAndAddsItsFlagsToTheHosts) {
    OutData out{};
    // The version is overwritten whatever it held, while the flag words are merged with what the
    // host had set.
    out.version = 0xDEADBEEF;
    out.numParams = 3;
    out.outFlags = GetParam().outFlags;
    out.outFlags2 = GetParam().outFlags2;
    std::strcpy(out.returnMessage, "kept");

    ASSERT_EQ(host.GlobalSetup(out), ErrNone);

    EXPECT_EQ(out.version, 0x000C0600u);
    EXPECT_EQ(out.outFlags, GetParam().outFlags | 0x02000002u);
    EXPECT_EQ(out.outFlags2, GetParam().outFlags2 | 0x08000001u);
    EXPECT_EQ(out.numParams, 3);
    EXPECT_STREQ(out.returnMessage, "kept");
}

// No host bits, bits apart from the module's own (0x00000105 becomes 0x02000107), exactly the
// module's bits, and all bits set. The last two must come back unchanged, which adding instead of
// OR-ing would break.
INSTANTIATE_TEST_SUITE_P(HostBits, GlobalSetup,
                         ::testing::Values(FlagsCase{0, 0}, FlagsCase{0x00000105, 0x40000010},
                                           FlagsCase{0x02000002, 0x08000001},
                                           FlagsCase{0xFFFFFFFF, 0xFFFFFFFF}));

struct DynamicCase {
    const char* name;
    std::vector<hostsim::Key> autoSoftness;  // keys of "Auto Softness"; one key = constant
    std::int32_t time;
    std::uint32_t outFlags;  // before the query
    bool wideTimeInput;
};

class DynamicFlags : public Dispatcher, public ::testing::WithParamInterface<DynamicCase> {};

TEST_P(DynamicFlags, FollowsAutoSoftnessAndKeepsOtherBits) {
    const DynamicCase& c = GetParam();
    // Parameter 3 is "Auto Softness", the one value the answer depends on.
    host.SetKeys(3, c.autoSoftness);
    OutData out{};
    out.outFlags = c.outFlags;
    out.outFlags2 = 0x5A5A5A5A;
    hostsim::CallSettings settings;
    settings.time = c.time;

    ASSERT_EQ(host.Call(CmdQueryDynamicFlags, out, settings), ErrNone);

    // Bit 0x2 is the only one the query may change, in either direction: 0x02000002 with the value
    // off becomes 0x02000000, and 0xF0F0F0F0 with it on becomes 0xF0F0F0F2.
    const std::uint32_t others = c.outFlags & ~0x2u;
    EXPECT_EQ(out.outFlags, c.wideTimeInput ? others | 0x2u : others);
    EXPECT_EQ(out.outFlags2, 0x5A5A5A5Au);
    // Exactly one parameter is checked out for the query; TearDown then checks that it was checked
    // in again.
    EXPECT_EQ(host.Accounting().paramsCheckedOut, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicFlags,
    ::testing::Values(
        DynamicCase{"OffClearsSetBit", {{0, 24, 0}}, 0, 0x02000002, false},
        DynamicCase{"OffLeavesOthers", {{0, 24, 0}}, 0, 0xFFFFFFFF, false},
        DynamicCase{"OnSetsBit", {{0, 24, 1}}, 0, 0, true},
        DynamicCase{"OnKeepsOthers", {{0, 24, 1}}, 0, 0xF0F0F0F0, true},
        // Any non-zero value counts, not just the low byte.
        DynamicCase{"HighBitsOnly", {{0, 24, 0x100}}, 0, 0, true},
        // Read at the call's current time: off early, on later.
        DynamicCase{"KeyedEarly", {{0, 24, 0}, {24, 24, 0}, {25, 24, 1}}, 12, 0x2, false},
        DynamicCase{"KeyedLate", {{0, 24, 0}, {24, 24, 0}, {25, 24, 1}}, 30, 0, true}),
    [](const auto& printed) { return std::string(printed.param.name); });

TEST_F(Dispatcher, DynamicFlagsTreatAFailedCheckoutAsOff) {
    // The value is on, so a successful checkout would keep bit 0x2; its absence below shows that
    // the failure decided the result. The command itself still reports success.
    host.SetValue(3, 1);
    host.FailNthCall(Callback::CheckoutParam, 1, ErrBadCallbackParam);
    OutData out{};
    out.outFlags = 0x02000002;

    EXPECT_EQ(host.Call(CmdQueryDynamicFlags, out), ErrNone);
    EXPECT_EQ(out.outFlags, 0x02000000u);
}

class UnknownCommand : public Dispatcher, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(UnknownCommand, ChangesNothingAndReturnsZero) {
    OutData out;
    std::memset(&out, 0xA7, sizeof out);
    out.returnMessage[kReturnMessageSize - 1] = '\0';
    const OutData before = out;
    hostsim::Image input(5, 3, false);
    hostsim::Image output(5, 3, false);
    // Different marks at different places, so copying the input to the output or clearing either
    // image would be noticed.
    input.At8(1, 1) = {10, 20, 30, 40};
    output.At8(2, 2) = {50, 60, 70, 80};
    const auto inputBefore = input.Channels();
    const auto outputBefore = output.Channels();

    EXPECT_EQ(host.Call(GetParam(), out, {}, &input, &output), ErrNone);

    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(input.Channels(), inputBefore);
    EXPECT_EQ(output.Channels(), outputBefore);
    const hostsim::Accounts accounts = host.Accounting();
    // Not one host callback may be made, a stricter demand than the balance TearDown checks.
    for (std::size_t i = 0; i < hostsim::kCallbackCount; ++i) {
        EXPECT_EQ(accounts.calls[i], 0) << hostsim::CallbackName(static_cast<Callback>(i));
    }
}

// Gaps between the handled numbers, a negative one and both ends of the 32-bit range.
INSTANTIATE_TEST_SUITE_P(Numbers, UnknownCommand,
                         ::testing::Values(2, 3, 5, 10, 12, 17, 19, 23, -1, 1000, INT32_MIN,
                                           INT32_MAX));

// Whatever a command borrows it gives back before returning, on 8- and
// 16-bit worlds alike.
TEST_F(Dispatcher, EveryCommandLeavesNothingOutstanding) {
    for (const bool deep : {false, true}) {
        // Command 2 is one of the unknown numbers tested above; the others are commands the module
        // handles.
        for (const std::int32_t cmd : {0, 1, 4, 11, 18, 2}) {
            SCOPED_TRACE(testing::Message() << "command " << cmd << (deep ? " deep" : ""));
            host.SetValue(1, 0x8000);  // a render that does pixel work
            host.SetValue(3, 1);
            host.SetValue(7, 0x20000);  // with the blurred field
            hostsim::Image input(8, 6, deep);
            hostsim::Image output(8, 6, deep);
            OutData out{};
            // Resetting for each command ties an imbalance to the one named in the trace. It also
            // erases earlier counts, so TearDown sees just the last command and the check has to
            // be made inside the loop.
            host.ResetAccounting();
            EXPECT_EQ(host.Call(cmd, out, {}, &input, &output), ErrNone);
            EXPECT_TRUE(host.Accounting().Balanced());
        }
    }
}

}  // namespace
