#include "cli/FrameHeap.h"

#include <malloc.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MVS_CLI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MVS_CLI_SANITIZED 1
#endif
#endif

namespace mvs::cli {
namespace {

// A sanitizer's allocator stands in the C library's place, and its blocks
// are not in the C library's heap.
#if defined(__GLIBC__) && !defined(MVS_CLI_SANITIZED)
constexpr bool kCLibraryHeap = true;
#else
constexpr bool kCLibraryHeap = false;
#endif

}  // namespace

void ShareOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void DeclineHugePages() {
#ifdef __linux__
    // Only a cost to lose: an older kernel refuses and the pages stay as
    // they were.
    (void)prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

void ReturnFreedFrames() {
#ifdef __GLIBC__
    // A heap gives back its free top, where a job's frames end up once
    // they are freed and merge, when its own thread frees a large block
    // while the top is above the trim threshold: the threshold comes down
    // to a few strips (every frame has been taken by then, and the jobs
    // still rendering give theirs back as they finish too), and this
    // thread frees such a block. Each job so gives back its own heap, on
    // its own core; malloc_trim would walk every heap under its lock,
    // one job after another.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    void* volatile block = std::malloc(std::size_t{1} << 17);
    std::free(block);
#endif
}

bool HeapIsTheCLibrarys() {
    return kCLibraryHeap;
}

void ReturnFreedPages() {
#ifdef __GLIBC__
    if (kCLibraryHeap) {
        malloc_trim(0);
    }
#endif
}

}  // namespace mvs::cli
