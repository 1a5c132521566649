// One loaded module under load: many threads rendering different frames,
// depths, layers and scales at once must give exactly the pixels of the same
// renders made one at a time, and thousands of renders in a row must leave
// nothing behind, neither in the host's accounts nor in the process's memory.
// Both stay within seconds, also under the sanitizers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effect/Controls.h"
#include "hostsim/Host.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MVS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MVS_SANITIZED 1
#endif
#endif

#if defined(__linux__)
#include <unistd.h>
#endif

namespace mvs::test {
namespace {

using hostsim::Ease;
using hostsim::Image;
using hostsim::Key;
using hostsim::LayerChoice;

#ifdef MVS_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr std::int32_t kFrames = 48;

// A picture whose channels all move with x, y and a seed, in either depth.
Image Picture(std::int32_t w, std::int32_t h, bool deep, std::uint32_t seed,
              std::int32_t padding = 0, bool bottomUp = false) {
    Image image(w, h, deep, padding, bottomUp);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t v = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                                    (static_cast<std::uint32_t>(y) * 40503u) ^ (seed * 97u);
            if (deep) {
                image.At16(x, y) = {static_cast<std::uint16_t>(16384 + v % 16385),
                                    static_cast<std::uint16_t>((v >> 3) % 32769),
                                    static_cast<std::uint16_t>((v >> 7) % 32769),
                                    static_cast<std::uint16_t>((v >> 11) % 32769)};
            } else {
                image.At8(x, y) = {
                    static_cast<std::uint8_t>(128 + v % 128), static_cast<std::uint8_t>(v >> 3),
                    static_cast<std::uint8_t>(v >> 9), static_cast<std::uint8_t>(v >> 15)};
            }
        }
    }
    return image;
}

class LoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = std::make_unique<hostsim::Module>(MVS_MODULE_PATH); }
    static void TearDownTestSuite() { module_.reset(); }

    void SetUp() override {
        host_ = std::make_unique<hostsim::Host>(*module_);
        ASSERT_EQ(host_->Register(), ErrNone);
        ASSERT_EQ(host_->SetupParams(), ErrNone);
        host_->SetThreads(3);
        // Every control animated, so every frame renders with other values:
        // a still start and end, blur 0 on the first frames (the per-pixel
        // route) and the field route after, inversion and automatic
        // softness switching on part way, the property walking all eight.
        hostsim::Host& host = *host_;
        host.SetKeys(ParamCompletion, {{0, 24, 0}, {4, 24, 0}, {40, 24, 0x10000}}, Ease::InOut);
        host.SetKeys(ParamBorderSoftness, {{0, 24, 0}, {47, 24, 0x6000}});
        host.SetKeys(ParamAutoSoftness, {{0, 24, 0}, {20, 24, 0}, {21, 24, 1}});
        host.SetKeys(ParamProperty, {{0, 24, 1}, {47, 24, 8}});
        host.SetKeys(ParamBlur, {{0, 24, 0}, {12, 24, 0}, {13, 24, 65536}, {47, 24, 5 * 65536}});
        host.SetKeys(ParamInverse, {{0, 24, 0}, {30, 24, 0}, {31, 24, 1}});
    }

    hostsim::Host& host() { return *host_; }

    static std::unique_ptr<hostsim::Module> module_;
    std::unique_ptr<hostsim::Host> host_;
};

std::unique_ptr<hostsim::Module> LoadTest::module_;

// One render of the load: its frame, depth, gradient layer and scales.
struct Job {
    hostsim::CallSettings settings;
    const Image* input;
    bool deep;
    std::int32_t padding;
    bool bottomUp;
};

TEST_F(LoadTest, ConcurrentRendersMatchTheSameRendersOneAtATime) {
    constexpr std::int32_t kW = 29, kH = 13;
    const Image inputs[] = {Picture(kW, kH, false, 1), Picture(kW, kH, true, 2),
                            Picture(kW, kH, false, 3, 8, true), Picture(kW, kH, true, 4, 16, true)};
    const Image layers[] = {Picture(kW, kH, false, 5), Picture(kW, kH, true, 6, 0, true),
                            Picture(kW - 4, kH + 3, false, 7)};
    const LayerChoice choices[] = {LayerChoice::None(), LayerChoice::Self(),
                                   LayerChoice::Of(layers[0]), LayerChoice::Of(layers[1]),
                                   LayerChoice::Of(layers[2])};
    const Ratio scales[] = {{1, 1}, {1, 2}, {2, 3}};

    constexpr std::int32_t kJobs = kSanitized ? 1920 : 3840;
    std::vector<Job> jobs;
    for (std::int32_t j = 0; j < kJobs; ++j) {
        Job job{};
        job.settings.time = j % kFrames;
        job.settings.downsampleX = scales[j % 3];
        job.settings.downsampleY = scales[(j / 3) % 3];
        job.settings.pixelAspect = j % 7 == 0 ? Ratio{2, 1} : Ratio{1, 1};
        job.settings.layers[ParamLayer] = choices[(j / 5) % 5];
        const std::size_t which = static_cast<std::size_t>(j / 2) % 4;
        job.input = &inputs[which];
        job.deep = which % 2 == 1;
        job.padding = (j % 4) * 8;
        job.bottomUp = j % 3 == 0;
        jobs.push_back(job);
    }
    auto render = [&](const Job& job, Image& out) {
        Image input = *job.input;  // the host lends each render its own input
        return host().Render(job.settings, input, out);
    };
    auto blankOutput = [](const Job& job) {
        return Image(kW, kH, job.deep, job.padding, job.bottomUp);
    };

    std::vector<Image> expected;
    for (const Job& job : jobs) {
        expected.push_back(blankOutput(job));
        ASSERT_EQ(render(job, expected.back()), ErrNone);
    }

    constexpr int kThreads = 8;
    std::vector<Image> outputs;
    for (const Job& job : jobs) {
        outputs.push_back(blankOutput(job));
    }
    std::vector<ErrorCode> codes(jobs.size(), -1);
    std::atomic<std::size_t> next{0};
    host().ResetAccounting();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                codes[i] = render(jobs[i], outputs[i]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_EQ(codes[i], ErrNone) << "render " << i;
        ASSERT_EQ(outputs[i].Channels(), expected[i].Channels())
            << "render " << i << ", frame " << jobs[i].settings.time;
    }
    const hostsim::Accounts accounts = host().Accounting();
    EXPECT_TRUE(accounts.Balanced());
    EXPECT_GT(accounts.worldsCreated, 0) << "no render took the field route";
    std::printf("%d threads, %d concurrent renders, each matching its render alone\n", kThreads,
                kJobs);
}

// Resident memory in bytes, or -1 where the system does not tell.
std::int64_t ResidentBytes() {
#if defined(__linux__)
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return -1;
    }
    long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE)) : -1;
#else
    return -1;
#endif
}

TEST_F(LoadTest, ThousandsOfRendersKeepMemoryFlat) {
    // The sanitizers hold freed memory back on purpose, so memory is
    // measured only without them; the accounts are kept in every build.
    constexpr std::int32_t kRenders = kSanitized ? 3000 : 30000;
    constexpr std::int32_t kWarmUp = kRenders / 10;
    Image inputs[] = {Picture(24, 16, false, 8), Picture(24, 16, true, 9, 8, true)};
    const Image layer = Picture(24, 16, true, 10);
    const LayerChoice choices[] = {LayerChoice::None(), LayerChoice::Self(),
                                   LayerChoice::Of(layer)};
    Image outputs[] = {Image(24, 16, false), Image(24, 16, true)};

    std::int64_t before = -1;
    std::int64_t fieldRenders = 0;
    host().ResetAccounting();
    for (std::int32_t r = 0; r < kRenders; ++r) {
        if (r == kWarmUp) {
            before = ResidentBytes();
        }
        hostsim::CallSettings settings;
        settings.time = r % kFrames;
        settings.layers[ParamLayer] = choices[r % 3];
        const std::size_t depth = static_cast<std::size_t>(r / 3) % 2;
        ASSERT_EQ(host().Render(settings, inputs[depth], outputs[depth]), ErrNone)
            << "render " << r;
        fieldRenders += settings.time >= 13 && settings.time < 40 ? 1 : 0;
    }
    const std::int64_t after = ResidentBytes();

    const hostsim::Accounts accounts = host().Accounting();
    EXPECT_TRUE(accounts.Balanced());
    EXPECT_EQ(accounts.worldsCreated, fieldRenders) << "one field world for every blurred render";
    std::printf("%d renders, %lld through a blurred field\n", kRenders,
                static_cast<long long>(fieldRenders));
    if (kSanitized || before < 0 || after < 0) {
        std::printf("resident memory not measured in this build\n");
        return;
    }
    const std::int64_t growth = after - before;
    std::printf("resident memory after %d renders: %lld KiB, after %d: %lld KiB\n", kWarmUp,
                static_cast<long long>(before / 1024), kRenders,
                static_cast<long long>(after / 1024));
    // A leak of even one small block per render would pass this by far.
    EXPECT_LT(growth, 1 << 20) << "resident memory grew by " << growth << " bytes";
}

}  // namespace
}  // namespace mvs::test
