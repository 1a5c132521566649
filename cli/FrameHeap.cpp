#include "cli/FrameHeap.h"

#include <malloc.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>

namespace mvs::cli {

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

}  // namespace mvs::cli
