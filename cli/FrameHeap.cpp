#include "cli/FrameHeap.h"

#include <malloc.h>

namespace mvs::cli {

void ShareOneHeap() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace mvs::cli
