#include "cli/FrameHeap.h"

#include <malloc.h>

namespace mvs::cli {

void ShareOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void ReturnFreedFrames() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace mvs::cli
