#pragma once
// Pixel memory of disposed worlds, kept for the next world of the same size.
// A render asks for the same frame-sized scratch worlds every frame; blocks
// that large come straight from the operating system, and mapping, faulting
// in and unmapping tens of megabytes each frame costs a render more than a
// host that keeps its buffers would charge it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace hostsim::detail {

// Safe to use from every thread at once. Keeps at most kKeptBlocks blocks
// and kKeptBytes bytes; the blocks are freed with it.
class WorldBlocks {
public:
    static constexpr std::size_t kKeptBlocks = 8;
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 30;

    WorldBlocks() = default;
    ~WorldBlocks();
    WorldBlocks(const WorldBlocks&) = delete;
    WorldBlocks& operator=(const WorldBlocks&) = delete;

    // A block of size bytes, one kept when there is one, otherwise a new
    // one; null when the memory cannot be had. What it holds is undefined:
    // the caller fills it.
    std::unique_ptr<std::byte[]> Take(std::size_t size);

    // Keeps a block of size bytes for a later Take, freeing the longest kept
    // ones when the bounds are reached.
    void Give(std::unique_ptr<std::byte[]> block, std::size_t size);

private:
    struct Kept {
        std::size_t size;
        std::unique_ptr<std::byte[]> bytes;
    };

    std::mutex mutex_;
    std::vector<Kept> kept_;  // longest kept first
    std::size_t keptBytes_ = 0;
};

}  // namespace hostsim::detail
