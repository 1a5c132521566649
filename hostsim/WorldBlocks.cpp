// The kept blocks behind NewWorld and DisposeWorld.

#include "hostsim/WorldBlocks.h"

#include <algorithm>
#include <new>
#include <utility>

// A kept block is off limits to the module: under the address sanitizer a
// world used after it was disposed is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define MVS_HOSTSIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MVS_HOSTSIM_ASAN 1
#endif
#endif
#if defined(MVS_HOSTSIM_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace hostsim::detail {
namespace {

void Park(std::byte* block, std::size_t size) {
#if defined(MVS_HOSTSIM_ASAN)
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void Unpark(std::byte* block, std::size_t size) {
#if defined(MVS_HOSTSIM_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

}  // namespace

WorldBlocks::~WorldBlocks() {
    for (Kept& kept : kept_) {
        Unpark(kept.bytes.get(), kept.size);
    }
}

std::unique_ptr<std::byte[]> WorldBlocks::Take(std::size_t size) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The most recently kept first: its pages are the likeliest still
        // in the caches.
        const auto it = std::find_if(kept_.rbegin(), kept_.rend(),
                                     [size](const Kept& kept) { return kept.size == size; });
        if (it != kept_.rend()) {
            std::unique_ptr<std::byte[]> block = std::move(it->bytes);
            keptBytes_ -= size;
            kept_.erase(std::next(it).base());
            Unpark(block.get(), size);
            return block;
        }
    }
    return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]);
}

void WorldBlocks::Give(std::unique_ptr<std::byte[]> block, std::size_t size) {
    if (block == nullptr) {
        return;
    }
    // Freed after the lock is let go: unmapping a large block takes a while.
    std::vector<Kept> freed;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (size > kKeptBytes) {
            freed.push_back({size, std::move(block)});
        } else {
            while (!kept_.empty() &&
                   (kept_.size() >= kKeptBlocks || keptBytes_ + size > kKeptBytes)) {
                keptBytes_ -= kept_.front().size;
                Unpark(kept_.front().bytes.get(), kept_.front().size);
                freed.push_back(std::move(kept_.front()));
                kept_.erase(kept_.begin());
            }
            Park(block.get(), size);
            kept_.push_back({size, std::move(block)});
            keptBytes_ += size;
        }
    }
}

}  // namespace hostsim::detail
