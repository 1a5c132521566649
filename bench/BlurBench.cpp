// The blur of a 4K property field, both passes, against the same blur done
// the plain way (ConvolveClamped for every element), against OpenCV's
// separable filter with the same two-sided kernel and replicated edges, and
// against a memcpy of the field. Every iteration takes the next field of a
// pool larger than the caches, so no run finds its field already cached.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Ratios.h"
#include "WorkerPool.h"
#include "blur/Blur.h"
#include "blur/OneThread.h"
#include "blur/Reference.h"
#include "blur/Schedule.h"

#ifdef MVS_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times one blur several ways per radius and registers goals on the ratios between the timings.
// The timed functions take their fields from one FieldPool, filled on first use and shared by all
// of them, and report rates through SetRates. Register runs while kRegistered is initialized; it
// builds benchmark names and the names handed to AddRatio with the same helpers, so the two sides
// of a ratio match the registered names character for character.
constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;
constexpr std::size_t kFloats = static_cast<std::size_t>(kWidth) * kHeight;
// Four fields of 33 MB: more than the last-level cache of a large machine.
constexpr std::size_t kPoolSize = 4;

// The ratios in Register name these radii again, so a radius dropped here leaves a ratio without
// its benchmark.
const double kRadii[] = {2.5, 10.0, 25.0, 100.0};

std::string RadiusName(double radius) {
    char text[16];
    // %g drops trailing zeros: 2.5 gives "r2.5" and 10.0 gives "r10". Its longest output is 13
    // characters, so it fits with the "r" and the terminator.
    std::snprintf(text, sizeof text, "r%g", radius);
    return text;
}

struct FieldPool {
    FieldPool() {
        for (std::size_t f = 0; f < kPoolSize; ++f) {
            fields[f].resize(kFloats);
            for (std::size_t i = 0; i < kFloats; ++i) {
                // Values run from 0 to 1 in steps of 1/256, all exact in a float. For f = 1 and i
                // = 36: (252 + 13) % 257 = 8, stored as 0.03125. The f * 13 term makes the four
                // fields differ.
                fields[f][i] = static_cast<float>((i * 7 + f * 13) % 257) * (1.0f / 256.0f);
            }
        }
    }

    WorldView<float> Next() {
        // The counter is never reset, so a benchmark starts at the field after the last one used.
        // It is a plain integer without a lock: call Next from the benchmark's own thread, not
        // from pool tasks.
        std::vector<float>& field = fields[next++ % kPoolSize];
        // The stride is in bytes, 3840 * 4 = 15360, with no padding between rows. The view borrows
        // the vector's storage, which stays put because no vector is resized after the
        // constructor.
        return {reinterpret_cast<std::byte*>(field.data()), kWidth * 4, kWidth, kHeight};
    }

    std::vector<float> fields[kPoolSize];
    std::size_t next = 0;
};

// Built on the first call, which the timed functions make ahead of their loops, so filling the
// fields isn't measured.
FieldPool& Pool() {
    static FieldPool pool;
    return pool;
}

// Counts the field once per iteration, 8294400 floats or 33177600 bytes, however many passes the
// work makes. Call it after the loop, when the iteration count is final.
void SetRates(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFloats));
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(kFloats * sizeof(float)));
}

void Project(benchmark::State& state, double radius) {
    FieldPool& pool = Pool();
    for (auto _ : state) {
        // DoNotOptimize keeps the result alive and ClobberMemory makes the compiler treat the
        // field's memory as read, so the work can't be dropped.
        benchmark::DoNotOptimize(mvs::BlurField(radius, radius, pool.Next()));
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

// Adapts the worker pool to the plain function pointer in BlurExecutor. The cast is unchecked, so
// self has to be a WorkerPool. Each block reports ErrNone, so a false result comes from the pool
// and not from a block.
bool RunOnPool(void* self, std::int32_t count, mvs::BlurExecutor::Task task, const void* context) {
    auto& pool = *static_cast<hostsim::detail::WorkerPool*>(self);
    return pool.ForEachRow(count, [&](std::int32_t block) {
        task(context, block);
        return ErrNone;
    }) == ErrNone;
}

// The stand-in host's way: blocks of each stage shared out over every core
// by the stand-in's pool, the asking thread among them.
void ProjectThreads(benchmark::State& state, double radius) {
    FieldPool& pool = Pool();
    const mvs::BlurExecutor executor{&RunOnPool, &bench::AllCores().Pool(), bench::Cores()};
    const mvs::BlurIsa isa = mvs::BlurIsaOfThisCpu();
    for (auto _ : state) {
        // The plan is given the field's view, so each iteration needs a new one, and planning is
        // part of the measured time.
        mvs::BlurSchedule schedule;
        mvs::PlanBlurSchedule(schedule, radius, radius, pool.Next(), executor.threads, isa, nullptr,
                              nullptr);
        mvs::RunBlurSchedule(schedule, &executor);
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

void Literal(benchmark::State& state, double radius) {
    FieldPool& pool = Pool();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mvs::ReferenceBlurField(radius, radius, pool.Next()));
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

// Copies field to field: the floor any pass over the field stands on.
void Memcpy(benchmark::State& state, std::int32_t threadCount) {
    FieldPool& pool = Pool();
    bench::AllCoresPool& threads = bench::AllCores();
    constexpr std::int32_t kChunks = 256;
    // Rounds up so that the chunks cover the whole field: here 8294400 / 256 is exactly 32400
    // floats.
    constexpr std::size_t kChunkFloats = (kFloats + kChunks - 1) / kChunks;
    for (auto _ : state) {
        // Two successive calls give two different fields as long as the pool holds at least two,
        // which memcpy needs because its ranges may not overlap.
        float* const from = reinterpret_cast<float*>(pool.Next().data);
        float* const to = reinterpret_cast<float*>(pool.Next().data);
        const auto copy = [&](std::int32_t chunk) {
            const std::size_t first = static_cast<std::size_t>(chunk) * kChunkFloats;
            // Shortens the last chunk when the field doesn't divide evenly.
            const std::size_t count =
                first + kChunkFloats > kFloats ? kFloats - first : kChunkFloats;
            std::memcpy(to + first, from + first, count * sizeof(float));
        };
        // One thread copies the same chunks without going through the pool. Any other count just
        // selects the pool and isn't passed on to it.
        if (threadCount == 1) {
            for (std::int32_t chunk = 0; chunk < kChunks; ++chunk) {
                copy(chunk);
            }
        } else {
            threads.Run(kChunks, copy);
        }
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

#ifdef MVS_HAVE_OPENCV
void OpenCv(benchmark::State& state, double radius) {
    cv::setNumThreads(1);
    // The two-sided kernel the blur uses: w[taps] .. w[1], w[0], w[1] .. w[taps].
    const std::int32_t taps = mvs::BlurTaps(radius);
    std::vector<float> w(static_cast<std::size_t>(taps) + 2), s(w.size());
    mvs::BuildBlurKernel(w.data(), s.data(), static_cast<float>(radius));
    cv::Mat kernel(1, 2 * taps + 1, CV_32F);
    for (std::int32_t d = -taps; d <= taps; ++d) {
        // Mirrors the one-sided weights around the centre: with taps = 2, columns 0 to 4 receive
        // w[2], w[1], w[0], w[1], w[2].
        kernel.at<float>(0, d + taps) = w[static_cast<std::size_t>(d < 0 ? -d : d)];
    }
    FieldPool& pool = Pool();
    cv::Mat out(kHeight, kWidth, CV_32F);
    for (auto _ : state) {
        // Wraps the pool's memory without copying or owning it; the default step suits the
        // unpadded rows.
        const cv::Mat in(kHeight, kWidth, CV_32F, pool.Next().data);
        cv::sepFilter2D(in, out, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0,
                        cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetRates(state);
}
#endif

std::string Name(const char* family, double radius) {
    return std::string("Blur4K/") + family + "/" + RadiusName(radius);
}

bool Register() {
    using benchmark::RegisterBenchmark;
    const std::string memcpyAll = "Memcpy4K/field/t" + std::to_string(bench::Cores());
    RegisterBenchmark("Memcpy4K/field/t1", Memcpy, 1)->Unit(benchmark::kMillisecond);
    // On a single core memcpyAll is already the t1 name, so a second registration would duplicate
    // it, and the ratios below use the t1 run.
    if (bench::Cores() > 1) {
        RegisterBenchmark(memcpyAll.c_str(), Memcpy, bench::Cores())->Unit(benchmark::kMillisecond);
    }
    for (const double radius : kRadii) {
        RegisterBenchmark(Name("project", radius).c_str(), Project, radius)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(Name("project-threads", radius).c_str(), ProjectThreads, radius)
            ->Unit(benchmark::kMillisecond);
#ifdef MVS_HAVE_OPENCV
        RegisterBenchmark(Name("opencv", radius).c_str(), OpenCv, radius)
            ->Unit(benchmark::kMillisecond);
#endif
        RegisterBenchmark(Name("literal", radius).c_str(), Literal, radius)
            ->Unit(benchmark::kMillisecond);
    }

    using bench::AddRatio;
    using bench::Goal;
    const struct {
        double radius;
        double limit;
    } againstOpenCv[] = {{2.5, 0.6}, {10.0, 0.6}, {25.0, 0.4}, {100.0, 0.4}};
    for (const auto& goal : againstOpenCv) {
        AddRatio({"blur 1 thread / OpenCV, " + RadiusName(goal.radius),
                  Name("project", goal.radius), Name("opencv", goal.radius), Goal::AtMost,
                  goal.limit});
    }
    // The slower side comes first here, so the goal is a lower bound, unlike the others.
    AddRatio({"blur plain / blur 1 thread, r25", Name("literal", 25.0), Name("project", 25.0),
              Goal::AtLeast, 15.0});
    AddRatio({"blur all cores / memcpy all cores, r2.5", Name("project-threads", 2.5), memcpyAll,
              Goal::AtMost, 3.0});
    AddRatio({"blur all cores / memcpy all cores, r25", Name("project-threads", 25.0), memcpyAll,
              Goal::AtMost, 5.0});
    return true;
}

const bool kRegistered = Register();

}  // namespace
