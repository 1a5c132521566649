// The heap's freed pages given back: a frame freed between blocks still
// held, where the heap's top cannot reach it, leaves the process's
// resident memory.

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "cli/FrameHeap.h"

namespace mvs::cli {
namespace {

std::size_t ResidentBytes() {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> statm(std::fopen("/proc/self/statm", "r"),
                                                          std::fclose);
    long size = 0, resident = 0;
    if (!statm || std::fscanf(statm.get(), "%ld %ld", &size, &resident) != 2) {
        return 0;
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Every page written, as a frame's are, however soon it is freed.
void Touch(void* block, std::size_t bytes) {
    auto* pages = static_cast<volatile unsigned char*>(block);
    for (std::size_t at = 0; at < bytes; at += 4096) {
        pages[at] = 1;
    }
}

TEST(FrameHeap, GivesBackAFrameFreedBelowBlocksStillHeld) {
    if (!HeapIsTheCLibrarys()) {
        GTEST_SKIP() << "the C library's own heap only";
    }
    // The tool's settings: frames from the heap, not mapped one by one,
    // and the heap's top kept between frames.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    constexpr std::size_t kFrame = 24 << 20;
    void* frame = std::malloc(kFrame);
    void* held = std::malloc(1 << 20);  // an encoder's block above it
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(held, nullptr);
    Touch(frame, kFrame);
    Touch(held, 1 << 20);
    std::free(frame);
    const std::size_t before = ResidentBytes();
    ReturnFreedPages();
    const std::size_t after = ResidentBytes();
    std::free(held);
    EXPECT_GE(before, after + (kFrame / 4) * 3) << before << " bytes resident, then " << after;
}

}  // namespace
}  // namespace mvs::cli
