// Whole 4K frames through the real module file and the host stand-in, next
// to the floors they are measured against in the same run: an all-core copy
// of the frame, and a render command served by the stand-in whose only work
// is its iteration calling a pixel function that does nothing. Frames rotate through a pool several
// times the last-level cache, so every benchmark pays for memory as a render of a sequence does.
// One item is one output pixel.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Ratios.h"
#include "WorkerPool.h"
#include "effect/Controls.h"
#include "host/Suites.h"
#include "hostsim/Host.h"

namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;
constexpr std::int64_t kPixels = static_cast<std::int64_t>(kWidth) * kHeight;
// Three input and three output frames: 200 MB at 8 bits, 400 MB at 16,
// against a last-level cache of tens of MB.
constexpr std::size_t kPoolSize = 3;
// Row blocks the copy is cut into, so that threads that start late still
// find work.
constexpr std::int32_t kCopyBlocks = 240;

const std::int32_t kBlurs[] = {0, 10, 50};

// A gradient with some texture, so the window's branches see what a real
// picture gives them rather than one value.
hostsim::Image Frame(bool deep, std::size_t salt) {
    hostsim::Image image(kWidth, kHeight, deep);
    const std::int32_t max = deep ? kChannelMax16 : kChannelMax8;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto a = static_cast<std::uint16_t>(max - (x + y) % 7);
            const auto r = static_cast<std::uint16_t>(x * max / kWidth);
            const auto g = static_cast<std::uint16_t>(y * max / kHeight);
            const auto b = static_cast<std::uint16_t>((static_cast<std::size_t>(x ^ y) + salt) %
                                                      static_cast<std::size_t>(max + 1));
            if (deep) {
                image.At16(x, y) = Pixel16{a, r, g, b};
            } else {
                image.At8(x, y) =
                    Pixel8{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                           static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
            }
        }
    }
    return image;
}

struct FramePool {
    explicit FramePool(bool deep) {
        for (std::size_t i = 0; i < kPoolSize; ++i) {
            inputs.push_back(Frame(deep, i));
            outputs.emplace_back(kWidth, kHeight, deep);
        }
    }

    // The next input and output, in turn.
    std::size_t Next() { return next++ % kPoolSize; }

    std::vector<hostsim::Image> inputs, outputs;
    std::size_t next = 0;
};

// Built on first use and kept, one per depth: a filtered run that measures
// only 8 bits never allocates the 16-bit frames.
FramePool& Pool(bool deep) {
    if (deep) {
        static FramePool pool(true);
        return pool;
    }
    static FramePool pool(false);
    return pool;
}

const hostsim::Module& TheModule() {
    static const hostsim::Module module(MVS_MODULE_PATH);
    return module;
}

void SetRates(benchmark::State& state, bool deep) {
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * (deep ? 8 : 4));
}

// The frame's rows copied by threads (all on the caller for 1), blocks of
// rows shared out as the host's iteration shares rows.
void Memcpy(benchmark::State& state, bool deep, std::int32_t threads) {
    FramePool& pool = Pool(deep);
    const std::size_t rowLength = static_cast<std::size_t>(kWidth) * (deep ? 8 : 4);
    for (auto _ : state) {
        const std::size_t i = pool.Next();
        const EffectWorld& from = pool.inputs[i].World();
        const EffectWorld& to = pool.outputs[i].World();
        const auto copyRows = [&](std::int32_t top, std::int32_t bottom) {
            // One memcpy per block: the frames' rows are packed.
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(top) * from.rowBytes;
            std::memcpy(static_cast<std::byte*>(to.data) + offset,
                        static_cast<const std::byte*>(from.data) + offset,
                        rowLength * static_cast<std::size_t>(bottom - top));
        };
        if (threads == 1) {
            copyRows(0, kHeight);
        } else {
            bench::AllCores().Run(kCopyBlocks, [&](std::int32_t block) {
                copyRows(block * kHeight / kCopyBlocks, (block + 1) * kHeight / kCopyBlocks);
            });
        }
        benchmark::DoNotOptimize(to.data);
        benchmark::ClobberMemory();
    }
    SetRates(state, deep);
}

ErrorCode EmptyPixel8(void*, std::int32_t, std::int32_t, Pixel8*, Pixel8*) {
    return ErrNone;
}

ErrorCode EmptyPixel16(void*, std::int32_t, std::int32_t, Pixel16*, Pixel16*) {
    return ErrNone;
}

// What the stand-in costs a render by itself: one render command whose
// whole work is the iteration over the output with a pixel function that
// does nothing, through the same suites a module gets. It is served through
// Host::RenderWith, the call path of Host::Render, so it pays the same
// output clear a real render pays before the module runs: the ratio of a
// render to it is then the module's own work against what the stand-in
// costs to serve any render, not against an iteration the host never
// serves on its own.
ErrorCode IterateEmpty(std::int32_t, InData* in, OutData*, ParamDef* params[],
                       EffectWorld* output) {
    const bool deep = (output->flags & WorldFlagDeep) != 0;
    const char* const name = deep ? kIterate16SuiteName : kIterate8SuiteName;
    const void* table = nullptr;
    if (const ErrorCode err = in->basicSuite->AcquireSuite(name, kIterateSuiteVersion, &table)) {
        return err;
    }
    EffectWorld* const input = &params[mvs::ParamInput]->u.layer.world;
    const ErrorCode err =
        deep ? static_cast<const Iterate16Suite1*>(table)->Iterate(
                   in, 0, output->height, input, nullptr, nullptr, EmptyPixel16, output)
             : static_cast<const Iterate8Suite1*>(table)->Iterate(
                   in, 0, output->height, input, nullptr, nullptr, EmptyPixel8, output);
    in->basicSuite->ReleaseSuite(name, kIterateSuiteVersion);
    return err;
}

// The effect's parameters declared, and the host's threads set.
bool PrepareHost(benchmark::State& state, hostsim::Host& host, std::int32_t threads) {
    if (host.SetupParams() != ErrNone) {
        state.SkipWithError("parameter setup failed");
        return false;
    }
    host.SetThreads(threads);
    // The pattern a test host writes into every uncleared world is its own
    // safety net, not part of any render: a production host hands out its
    // recycled buffers as they are.
    host.SetPatternedWorlds(false);
    return true;
}

void EmptyIterate(benchmark::State& state, bool deep, std::int32_t threads) {
    FramePool& pool = Pool(deep);
    hostsim::Host host(TheModule());
    if (!PrepareHost(state, host, threads)) {
        return;
    }
    for (auto _ : state) {
        const std::size_t i = pool.Next();
        if (host.RenderWith(IterateEmpty, {}, pool.inputs[i], pool.outputs[i]) != ErrNone) {
            state.SkipWithError("iteration failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    SetRates(state, deep);
}

// A render at half completion with the effect's defaults otherwise: the
// effect's own layer as the gradient, measured by luminance.
void Render(benchmark::State& state, bool deep, std::int32_t blur, std::int32_t threads) {
    FramePool& pool = Pool(deep);
    hostsim::Host host(TheModule());
    if (!PrepareHost(state, host, threads)) {
        return;
    }
    host.SetValue(mvs::ParamCompletion, 0x8000);
    host.SetValue(mvs::ParamBlur, blur * 65536);
    for (auto _ : state) {
        const std::size_t i = pool.Next();
        if (host.Render({}, pool.inputs[i], pool.outputs[i]) != ErrNone) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    SetRates(state, deep);
}

std::string Threads(std::int32_t threads) {
    return "/t" + std::to_string(threads);
}

std::string MemcpyName(std::int32_t depth, std::int32_t threads) {
    return "Memcpy4K/frame" + std::to_string(depth) + Threads(threads);
}

std::string EmptyIterateName(std::int32_t depth, std::int32_t threads) {
    return "EmptyIterate4K/" + std::to_string(depth) + Threads(threads);
}

std::string RenderName(std::int32_t depth, std::int32_t blur, std::int32_t threads) {
    return "Render4K/" + std::to_string(depth) + "/blur" + std::to_string(blur) + Threads(threads);
}

bool Register() {
    using benchmark::RegisterBenchmark;
    std::vector<std::int32_t> threadCounts = {1};
    if (bench::Cores() > 1) {
        threadCounts.push_back(bench::Cores());
    }
    const std::int32_t all = threadCounts.back();
    for (const std::int32_t depth : {8, 16}) {
        const bool deep = depth == 16;
        for (const std::int32_t threads : threadCounts) {
            RegisterBenchmark(MemcpyName(depth, threads).c_str(), Memcpy, deep, threads)
                ->Unit(benchmark::kMillisecond);
            RegisterBenchmark(EmptyIterateName(depth, threads).c_str(), EmptyIterate, deep, threads)
                ->Unit(benchmark::kMillisecond);
            for (const std::int32_t blur : kBlurs) {
                RegisterBenchmark(RenderName(depth, blur, threads).c_str(), Render, deep, blur,
                                  threads)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }

    using bench::AddRatio;
    using bench::Goal;
    for (const std::int32_t depth : {8, 16}) {
        const std::string bits = std::to_string(depth) + "-bit";
        for (const std::int32_t threads : threadCounts) {
            AddRatio({"render / empty iteration, " + bits + Threads(threads),
                      RenderName(depth, 0, threads), EmptyIterateName(depth, threads), Goal::AtMost,
                      1.5});
        }
        AddRatio({"empty iteration / memcpy, " + bits + Threads(all), EmptyIterateName(depth, all),
                  MemcpyName(depth, all), Goal::AtMost, 2.5});
        AddRatio({"render blur 10 / blur 0, " + bits + Threads(all), RenderName(depth, 10, all),
                  RenderName(depth, 0, all), Goal::AtMost, 2.0});
    }
    return true;
}

const bool kRegistered = Register();

}  // namespace
