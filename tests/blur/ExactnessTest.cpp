// The strip passes against the plain per-element blur, bit for bit: every
// radius the control can ask for in half steps and the cap, every field
// side from 1 to 70 and some long ones, strides of every kind, both
// instruction sets, and blocks run on one thread, two, or many at once in
// scrambled orders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blur/Blur.h"
#include "blur/Reference.h"
#include "blur/Schedule.h"
#include "hostsim/WorkerPool.h"
#include "tests/support/StridedWorld.h"

namespace mvs {
namespace {

using test::Layout;
using test::StridedWorld;

constexpr BlurIsa kIsas[] = {BlurIsa::Sse2, BlurIsa::Avx2, BlurIsa::Avx512};

bool Runs(BlurIsa isa) {
    return BlurIsaRuns(isa);
}

const char* Name(BlurIsa isa) {
    return isa == BlurIsa::Avx512 ? "avx512" : (isa == BlurIsa::Avx2 ? "avx2" : "sse2");
}

// How the blocks of each stage are handed out.
enum class Schedule {
    OneThread,   // all on the calling thread
    TwoThreads,  // two threads, blocks last to first
    Many,        // more threads than workers, blocks shuffled
};

constexpr Schedule kSchedules[] = {Schedule::OneThread, Schedule::TwoThreads, Schedule::Many};

constexpr std::int32_t kManyThreads = 7;

// The stand-in's pool, started once for the whole program (starting threads
// is slow under Wine).
hostsim::detail::WorkerPool& Pool() {
    static hostsim::detail::WorkerPool pool(kManyThreads - 1);
    return pool;
}

struct Scrambler {
    Schedule schedule;
    std::mt19937* random;
};

// The tests' executor: the blocks in the schedule's order, taken in turn
// by the schedule's threads of the pool.
bool RunScrambled(void* self, std::int32_t count, BlurExecutor::Task task, const void* context) {
    const auto& scrambler = *static_cast<const Scrambler*>(self);
    std::vector<std::int32_t> order(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::int32_t>(order.size() - 1 - i);
    }
    if (scrambler.schedule == Schedule::Many) {
        std::shuffle(order.begin(), order.end(), *scrambler.random);
    }
    std::atomic<std::size_t> next{0};
    const std::int32_t threads = scrambler.schedule == Schedule::Many ? kManyThreads : 2;
    return Pool().ForEachRow(threads, [&](std::int32_t) {
        for (std::size_t i = next++; i < order.size(); i = next++) {
            task(context, order[i]);
        }
        return ErrNone;
    }) == ErrNone;
}

void FillRandom(StridedWorld<float>& field, std::mt19937& random) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::int32_t y = 0; y < field.World().height; ++y) {
        for (std::int32_t x = 0; x < field.World().width; ++x) {
            field.Set(x, y, value(random));
        }
    }
}

// Where two fields first differ, for the failure message.
std::string FirstDifference(StridedWorld<float>& a, StridedWorld<float>& b) {
    for (std::int32_t y = 0; y < a.World().height; ++y) {
        for (std::int32_t x = 0; x < a.World().width; ++x) {
            const float u = a.Get(x, y);
            const float v = b.Get(x, y);
            if (std::memcmp(&u, &v, sizeof u) != 0) {
                std::ostringstream text;
                text << "(" << x << ", " << y << ") is " << u << ", plainly " << v;
                return text.str();
            }
        }
    }
    return "only outside the floats";
}

struct Case {
    std::int32_t width, height;
    double horizontal, vertical;
    Layout layout;
};

// A fill hook's source: the field's values, kept aside while the field the
// blur works on starts as NaN, so that a row the blur reads before it is
// measured shows.
struct Source {
    StridedWorld<float>* values;
};

void MeasureRow(const void* context, std::int32_t y, float* out) noexcept {
    StridedWorld<float>& values = *static_cast<const Source*>(context)->values;
    for (std::int32_t x = 0; x < values.World().width; ++x) {
        out[x] = values.Get(x, y);
    }
}

// Blurs copies of one random field by the plain form and by every
// instruction set and schedule, with the field filled beforehand and, where
// the plan allows, measured row by row by a fill hook, and compares every
// byte of the storage: the floats bit for bit, and the padding and spare
// rows untouched.
void ExpectExact(const Case& c, std::mt19937& random) {
    StridedWorld<float> plain(c.width, c.height, c.layout);
    FillRandom(plain, random);
    StridedWorld<float> original(c.width, c.height, c.layout);
    CopyValues(plain, original);
    ASSERT_FALSE(ReferenceBlurField(c.horizontal, c.vertical, WorldView<float>::Of(plain.World())));
    for (const BlurIsa isa : kIsas) {
        if (!Runs(isa)) {
            continue;
        }
        for (const Schedule schedule : kSchedules) {
            for (const bool measured : {false, true}) {
                StridedWorld<float> fast(c.width, c.height, c.layout);
                CopyValues(original, fast);
                const std::int32_t workers = schedule == Schedule::OneThread
                                                 ? 1
                                                 : (schedule == Schedule::TwoThreads ? 2 : 3);
                const Source source{&original};
                BlurSchedule planned;
                PlanBlurSchedule(planned, c.horizontal, c.vertical,
                                 WorldView<float>::Of(fast.World()), workers, isa,
                                 measured ? &MeasureRow : nullptr, &source);
                const BlurJob& job = planned.job;
                ASSERT_FALSE(job.stages[0].skipped || job.stages[1].skipped);
                if (measured) {
                    ASSERT_TRUE(BlurFillsEveryRow(job));
                    fast.Fill(std::numeric_limits<float>::quiet_NaN());
                }
                Scrambler scrambler{schedule, &random};
                const BlurExecutor executor{&RunScrambled, &scrambler, workers};
                RunBlurSchedule(planned, &executor);
                ASSERT_TRUE(fast.Bytes() == plain.Bytes())
                    << c.width << "x" << c.height << " radii " << c.horizontal << ", " << c.vertical
                    << " stride " << fast.World().rowBytes << " " << Name(isa) << " schedule "
                    << static_cast<int>(schedule) << (measured ? " measured" : "") << ": "
                    << FirstDifference(fast, plain);
            }
        }
    }
}

// The module asks the processor itself; the compiler's own test must agree,
// or one of the paths below would go untested here.
TEST(BlurIsa, AgreesWithTheCompilersCpuTest) {
    __builtin_cpu_init();
    EXPECT_EQ(BlurIsaRuns(BlurIsa::Avx2), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(BlurIsaRuns(BlurIsa::Avx512), __builtin_cpu_supports("avx512f") != 0);
    EXPECT_TRUE(BlurIsaRuns(BlurIsa::Sse2));
}

constexpr Layout kLayouts[] = {Layout::Packed, Layout::Padded, Layout::BottomUp};

// Every radius from 0.5 to 120 in half steps, and the cap. Each radius
// meets two sizes from the 1..70 grid, chosen so that over the radii every
// width and every height is met many times, with a vertical radius of its
// own and each layout in turn.
TEST(BlurExactness, EveryRadiusOnSmallFields) {
    std::vector<double> radii;
    for (std::int32_t half = 1; half <= 240; ++half) {
        radii.push_back(0.5 * half);
    }
    radii.push_back(1000.0);
    std::mt19937 random(20261223);
    for (std::size_t k = 0; k < radii.size(); ++k) {
        const auto n = static_cast<std::int32_t>(k);
        const double vertical = radii[(k * 97) % radii.size()];
        const Layout layout = kLayouts[k % 3];
        ExpectExact({1 + n % 70, 1 + (n * 29) % 70, radii[k], vertical, layout}, random);
        ExpectExact(
            {1 + (n * 31 + 5) % 70, 1 + (n + 35) % 70, radii[k], radii[k], kLayouts[(k + 1) % 3]},
            random);
    }
}

// Rows whose interiors are walked by position, the taps of neighbouring
// vectors loaded once: reaches from one to just past two vectors on every
// instruction set (4, 8 and 16 floats), over interiors shorter than one pair
// of chunks, of whole pairs, and of pairs with every kind of remainder.
TEST(BlurExactness, RowInteriorsWalkedByPosition) {
    constexpr std::int32_t kInteriors[] = {40, 200, 256, 300, 511, 700};
    std::mt19937 random(20261226);
    std::size_t k = 0;
    for (std::int32_t taps = 3; taps <= 33; ++taps) {
        for (const std::int32_t interior : kInteriors) {
            const double radius = taps - 0.5;
            ExpectExact({interior + 2 * taps + 2, 1 + taps % 4, radius, 1.5, kLayouts[k % 3]},
                        random);
            ++k;
        }
    }
}

// Lines much longer than a tile, strips cut short on the right, and the
// largest radii on lines both shorter and longer than the taps.
TEST(BlurExactness, LongLines) {
    const Case cases[] = {
        {1000, 1, 2.5, 2.5, Layout::Packed},     {1, 1000, 25.0, 25.0, Layout::BottomUp},
        {517, 389, 10.0, 100.0, Layout::Padded}, {3840, 3, 100.0, 0.5, Layout::Packed},
        {5, 2160, 0.5, 120.0, Layout::Padded},   {300, 301, 1000.0, 1000.0, Layout::BottomUp},
        {1203, 37, 1000.0, 7.5, Layout::Packed},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        ExpectExact(c, random);
    }
}

}  // namespace
}  // namespace mvs
