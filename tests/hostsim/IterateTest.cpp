// The threaded pixel iteration: every pixel of dst exactly once at any
// thread count and stride, a private zero pixel outside a smaller source,
// the first error code, and many iterations in flight at once.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/StandIn.h"

namespace {

using hostsim::Image;

// Runs the host's pixel iteration with a function that counts its visits and changes what it is
// given, then checks counts and pixels. The record of visits travels to the pixel function as the
// refcon; its counters are atomic because pool threads share them, and it must be sized for dst
// before a run. The fixture picks the 8-bit or 16-bit suite by dst's depth and iterates inside one
// host call, whose code comes back to the test. Cases vary thread count, padding and row order.
// Further tests limit the area, return a failing code, pass bad arguments and iterate from several
// threads at once.
struct Visits {
    std::int32_t width = 0, height = 0, srcWidth = 0, srcHeight = 0;
    std::vector<std::atomic<std::int32_t>> counts;
    std::atomic<std::int32_t> dirtyOutside{0};
    std::int32_t failX = -1, failY = -1;
};

// Leaves results that can be predicted from the position alone. Inside the source, out becomes the
// source pixel with blue raised by one. Outside it, in should be a zero pixel; alpha is set to 99
// first, so out becomes 99, 0, 0, 1.
template <typename Pixel>
ErrorCode Visit(void* refcon, std::int32_t x, std::int32_t y, Pixel* in, Pixel* out) {
    auto& visits = *static_cast<Visits*>(refcon);
    // Counters lie row by row at dst's width, whatever the stride of the image.
    ++visits.counts[static_cast<std::size_t>(y * visits.width + x)];
    // Without a source both source sizes are 0, so each pixel counts as outside.
    if (x >= visits.srcWidth || y >= visits.srcHeight) {
        if (in->alpha != 0 || in->red != 0 || in->green != 0 || in->blue != 0) {
            ++visits.dirtyOutside;
        }
        in->alpha = 99;  // the zero pixel is this call's own: must not leak
    }
    *out = *in;
    // The raised blue proves that the function's own output reached dst, not a plain copy of the
    // source. The addition yields an int, hence the cast back to the channel's type.
    out->blue = static_cast<decltype(out->blue)>(out->blue + 1);
    // The default fail position of -1, -1 matches no pixel of dst, so a run succeeds unless a test
    // sets one.
    return x == visits.failX && y == visits.failY ? 42 : ErrNone;
}

struct IterateCase {
    const char* name;
    bool deep;
    std::int32_t threads;
    std::int32_t dstPadding;
    bool dstBottomUp;
    bool srcBottomUp;
};

const IterateCase kIterateCases[] = {
    {"OneThread8", false, 1, 0, false, false},
    // Few threads on many rows take several rows at a time.
    {"TwoThreads8Padded", false, 2, 4, false, false},
    {"TwoThreads16BottomUp", true, 2, 0, true, true},
    {"FourThreads8Padded", false, 4, 12, false, true},
    {"ManyThreads8BottomUp", false, 16, 0, true, false},
    {"OneThread16BottomUp", true, 1, 8, true, true},
    {"FourThreads16", true, 4, 0, false, false},
    {"ManyThreads16PaddedBottomUp", true, 16, 24, true, false},
};

class Iterate : public mvs::test::StandIn, public ::testing::WithParamInterface<IterateCase> {
protected:
    // Runs the suite of dst's depth over dst (area of it, when given) with
    // src inside one call.
    ErrorCode Run(Image* src, Image& dst, Visits& visits, const Rect* area = nullptr) {
        return Within([&](InData& in, ParamDef**) {
            EffectWorld* srcWorld = src != nullptr ? &src->World() : nullptr;
            ErrorCode code = ErrNone;
            if (dst.Deep()) {
                const auto& suite = Need<Iterate16Suite1>(in, kIterate16SuiteName, 1);
                code = suite.Iterate(&in, 0, dst.Height(), srcWorld, area, &visits, &Visit<Pixel16>,
                                     &dst.World());
                in.basicSuite->ReleaseSuite(kIterate16SuiteName, 1);
            } else {
                const auto& suite = Need<Iterate8Suite1>(in, kIterate8SuiteName, 1);
                code = suite.Iterate(&in, 0, dst.Height(), srcWorld, area, &visits, &Visit<Pixel8>,
                                     &dst.World());
                in.basicSuite->ReleaseSuite(kIterate8SuiteName, 1);
            }
            return code;
        });
    }

    // Pixel (x, y) of the source holds x + 1, y + 1, 3, 4.
    static void Paint(Image& src) {
        for (std::int32_t y = 0; y < src.Height(); ++y) {
            for (std::int32_t x = 0; x < src.Width(); ++x) {
                // The sources used here are at most 23 by 31, so both values fit a byte and one
                // painting serves both depths. They start at 1, so no painted pixel can pass for
                // the zero pixel.
                const auto a = static_cast<std::uint8_t>(x + 1);
                const auto r = static_cast<std::uint8_t>(y + 1);
                if (src.Deep()) {
                    src.At16(x, y) = {a, r, 3, 4};
                } else {
                    src.At8(x, y) = {a, r, 3, 4};
                }
            }
        }
    }

    // Must run before the iteration, because the pixel function indexes counts without checking.
    // Dst and src have to be the images of that run.
    static void Prepare(Visits& visits, const Image& dst, const Image* src) {
        visits.width = dst.Width();
        visits.height = dst.Height();
        visits.srcWidth = src != nullptr ? src->Width() : 0;
        visits.srcHeight = src != nullptr ? src->Height() : 0;
        // Atomics can be neither copied nor moved, so the vector is built anew at its full size,
        // with counters at zero, instead of being resized.
        visits.counts = std::vector<std::atomic<std::int32_t>>(
            static_cast<std::size_t>(dst.Width() * dst.Height()));
    }
};

TEST_P(Iterate, VisitsEveryPixelOnceWithTheSourcePixel) {
    const IterateCase& c = GetParam();
    host.SetThreads(c.threads);
    // A source smaller than dst in both directions.
    Image src(23, 31, c.deep, 4, c.srcBottomUp);
    // At 37 by 53 against 23 by 31, dst has pixels beyond the source on the right, at the bottom
    // and in the corner between.
    Image dst(37, 53, c.deep, c.dstPadding, c.dstBottomUp);
    Paint(src);
    Visits visits;
    Prepare(visits, dst, &src);

    ASSERT_EQ(Run(&src, dst, visits), ErrNone);

    // Had one zero pixel been shared between visits, the 99 written into it could show up in a
    // later visit and be counted here.
    EXPECT_EQ(visits.dirtyOutside.load(), 0);
    const std::vector<std::uint16_t> channels = dst.Channels();
    for (std::int32_t y = 0; y < dst.Height(); ++y) {
        for (std::int32_t x = 0; x < dst.Width(); ++x) {
            ASSERT_EQ(visits.counts[static_cast<std::size_t>(y * dst.Width() + x)].load(), 1)
                << "pixel " << x << ", " << y;
            const bool inside = x < src.Width() && y < src.Height();
            // Pixel (2, 1) lies inside: its source 3, 2, 3, 4 becomes 3, 2, 3, 5. Pixel (30, 40)
            // lies outside and gets 99, 0, 0, 1.
            const std::vector<std::uint16_t> expected =
                inside ? std::vector<std::uint16_t>{static_cast<std::uint16_t>(x + 1),
                                                    static_cast<std::uint16_t>(y + 1), 3, 5}
                       : std::vector<std::uint16_t>{99, 0, 0, 1};
            // Four channels a pixel, row by row: pixel (2, 1) starts at (1 * 37 + 2) * 4 = 156.
            const auto at = channels.begin() + (y * dst.Width() + x) * 4;
            ASSERT_EQ(std::vector<std::uint16_t>(at, at + 4), expected)
                << "pixel " << x << ", " << y;
        }
    }
    EXPECT_TRUE(host.Accounting().Balanced());
}

TEST_P(Iterate, ReturnsThePixelFunctionsCode) {
    const IterateCase& c = GetParam();
    host.SetThreads(c.threads);
    Image dst(9, 40, c.deep, c.dstPadding, c.dstBottomUp);
    Visits visits;
    Prepare(visits, dst, nullptr);
    // A single pixel fails, so 42 is the one possible error from the function, whichever thread
    // reaches it. How many other pixels were visited by then is left unchecked.
    visits.failX = 4;
    visits.failY = 17;
    EXPECT_EQ(Run(nullptr, dst, visits), 42);
}

// Areas starting inside the source, beside it, and before dst with their
// far edges past it: only the pixels of the area within dst are visited,
// each with its source pixel where the source has one.
TEST_P(Iterate, VisitsOnlyTheAreaWithinDst) {
    const IterateCase& c = GetParam();
    host.SetThreads(c.threads);
    // Cut to dst, the first covers columns 5 to 36 and rows 3 to 39, the second columns 25 to 36,
    // all right of the source, and the third columns 0 to 9 over the full height.
    const Rect areas[] = {{5, 3, 100, 40}, {25, 0, 37, 53}, {-4, -2, 10, 60}};
    for (const Rect& area : areas) {
        SCOPED_TRACE(testing::Message() << "area " << area.left << ", " << area.top << " to "
                                        << area.right << ", " << area.bottom);
        // Images and counters are new for each area, because pixels outside it are expected to be
        // untouched zeros.
        Image src(23, 31, c.deep, 4, c.srcBottomUp);
        Paint(src);
        Image dst(37, 53, c.deep, c.dstPadding, c.dstBottomUp);
        Visits visits;
        Prepare(visits, dst, &src);

        ASSERT_EQ(Run(&src, dst, visits, &area), ErrNone);

        EXPECT_EQ(visits.dirtyOutside.load(), 0);
        const std::vector<std::uint16_t> channels = dst.Channels();
        for (std::int32_t y = 0; y < dst.Height(); ++y) {
            for (std::int32_t x = 0; x < dst.Width(); ++x) {
                // Left and top belong to the area, right and bottom do not. The loops stay within
                // dst, so the parts of the area beyond it need no test here.
                const bool visited =
                    x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                ASSERT_EQ(visits.counts[static_cast<std::size_t>(y * dst.Width() + x)].load(),
                          visited ? 1 : 0)
                    << "pixel " << x << ", " << y;
                const bool inside = x < src.Width() && y < src.Height();
                // Holds for pixels outside the area: neither the source nor the zero pixel may be
                // written there.
                std::vector<std::uint16_t> expected{0, 0, 0, 0};
                if (visited) {
                    expected =
                        inside ? std::vector<std::uint16_t>{static_cast<std::uint16_t>(x + 1),
                                                            static_cast<std::uint16_t>(y + 1), 3, 5}
                               : std::vector<std::uint16_t>{99, 0, 0, 1};
                }
                const auto at = channels.begin() + (y * dst.Width() + x) * 4;
                ASSERT_EQ(std::vector<std::uint16_t>(at, at + 4), expected)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Iterate, ::testing::ValuesIn(kIterateCases),
                         [](const auto& printed) { return std::string(printed.param.name); });

class IterateArguments : public mvs::test::StandIn {};

TEST_F(IterateArguments, WrongDepthOrMissingPiecesAreRefused) {
    Image shallow(4, 4, false);
    Image deep(4, 4, true);
    // Left without counters, as each call below has to be refused before it visits a pixel.
    Visits visits;
    Within([&](InData& in, ParamDef**) {
        auto* inData = &in;
        // Both suites stay acquired through all the refusals and are released once at the end; the
        // balance check then shows that a refusal leaves their accounts alone.
        const auto& it8 = Need<Iterate8Suite1>(in, kIterate8SuiteName, 1);
        const auto& it16 = Need<Iterate16Suite1>(in, kIterate16SuiteName, 1);
        // Depth is checked on either image: first a deep dst for the 8-bit suite, then a deep
        // source with a matching dst, then the same two mistakes mirrored for the 16-bit suite.
        EXPECT_EQ(
            it8.Iterate(inData, 0, 4, nullptr, nullptr, &visits, &Visit<Pixel8>, &deep.World()),
            ErrBadCallbackParam);
        EXPECT_EQ(it8.Iterate(inData, 0, 4, &deep.World(), nullptr, &visits, &Visit<Pixel8>,
                              &shallow.World()),
                  ErrBadCallbackParam);
        EXPECT_EQ(it16.Iterate(inData, 0, 4, &shallow.World(), nullptr, &visits, &Visit<Pixel16>,
                               &deep.World()),
                  ErrBadCallbackParam);
        EXPECT_EQ(it16.Iterate(inData, 0, 4, nullptr, nullptr, &visits, &Visit<Pixel16>,
                               &shallow.World()),
                  ErrBadCallbackParam);
        // From here the depths are right and one required pointer at a time is null: the pixel
        // function, dst, then the InData. A null source or area is no error, as other tests here
        // succeed with them.
        EXPECT_EQ(it8.Iterate(inData, 0, 4, nullptr, nullptr, &visits, nullptr, &shallow.World()),
                  ErrBadCallbackParam);
        EXPECT_EQ(it8.Iterate(inData, 0, 4, nullptr, nullptr, &visits, &Visit<Pixel8>, nullptr),
                  ErrBadCallbackParam);
        EXPECT_EQ(
            it8.Iterate(nullptr, 0, 4, nullptr, nullptr, &visits, &Visit<Pixel8>, &shallow.World()),
            ErrBadCallbackParam);
        in.basicSuite->ReleaseSuite(kIterate8SuiteName, 1);
        in.basicSuite->ReleaseSuite(kIterate16SuiteName, 1);
        return ErrNone;
    });
    EXPECT_TRUE(host.Accounting().Balanced());
}

// Several calls iterate at once on a small pool: each finishes with its own
// pixels, none waits for another.
TEST_F(IterateArguments, ConcurrentIterationsFromSeveralCalls) {
    // Fewer pool threads than the 6 callers, so the iterations have to share them.
    host.SetThreads(3);
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 10; ++round) {
                // Widths run from 17 to 22 and odd callers use deep images, so both suites and
                // different sizes are in flight together. A visit counted for the wrong iteration
                // would upset the counts.
                Image dst(17 + caller, 29, caller % 2 == 1);
                Visits visits;
                visits.width = dst.Width();
                visits.height = dst.Height();
                visits.counts = std::vector<std::atomic<std::int32_t>>(
                    static_cast<std::size_t>(dst.Width() * dst.Height()));
                // Each round opens a call of its own on its own thread; dst and visits belong to
                // that round alone.
                const ErrorCode code = Within([&](InData& in, ParamDef**) {
                    auto* inData = &in;
                    if (dst.Deep()) {
                        const auto& suite = Need<Iterate16Suite1>(in, kIterate16SuiteName, 1);
                        const ErrorCode err = suite.Iterate(inData, 0, 29, nullptr, nullptr,
                                                            &visits, &Visit<Pixel16>, &dst.World());
                        in.basicSuite->ReleaseSuite(kIterate16SuiteName, 1);
                        return err;
                    }
                    const auto& suite = Need<Iterate8Suite1>(in, kIterate8SuiteName, 1);
                    const ErrorCode err = suite.Iterate(inData, 0, 29, nullptr, nullptr, &visits,
                                                        &Visit<Pixel8>, &dst.World());
                    in.basicSuite->ReleaseSuite(kIterate8SuiteName, 1);
                    return err;
                });
                // A round passes if the call succeeded and each pixel was visited exactly once;
                // one skipped or repeated pixel fails it.
                bool once = code == ErrNone;
                for (const auto& count : visits.counts) {
                    once = once && count.load() == 1;
                }
                if (!once) {
                    ++failures;
                }
            }
        });
    }
    // The callers must be finished before the tally and the accounts are read, or calls still open
    // would upset the balance.
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(host.Accounting().Balanced());
    // One suite is acquired a round, of whichever depth, so 6 callers with 10 rounds make 60.
    EXPECT_EQ(host.Accounting().suitesAcquired, kCallers * 10);
}

}  // namespace
