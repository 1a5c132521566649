#include "cli/FrameHeap.h"

#include <malloc.h>

#include <cstdlib>

namespace mvs::cli {

void ShareOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void ReturnFreedFrames() {
#ifdef __GLIBC__
    // malloc_trim gives back the free blocks inside every heap but not the
    // free top of a thread's heap, where a job's last frames end up once
    // they merge. A heap gives its top back as its thread frees a large
    // block while the top is above the trim threshold: so the threshold
    // comes down to a few strips (every frame has been taken by then, and
    // the jobs still rendering give theirs back as they finish too), and
    // this thread frees such a block.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    void* volatile block = std::malloc(std::size_t{1} << 17);
    std::free(block);
    malloc_trim(0);
#endif
}

}  // namespace mvs::cli
