// morvenshutter: renders the effect from the command line through the host
// stand-in. Everything but the error boundary lives in mvs_cli; what moves
// pixels is loaded from the tool's shared object only when a job needs it.

#include <malloc.h>

#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Pixels.h"
#include "cli/Runner.h"

int main(int argc, char** argv) {
    using namespace mvs::cli;
#ifdef __GLIBC__
    // Frames are many megabytes each. Left to itself glibc maps some of
    // them afresh for every frame (a fault and a zeroed page for every
    // 4 KB, an unmap that stops every other thread's faults): with a frame
    // rendering on every core the jobs queue on the kernel. Below the
    // largest threshold glibc allows (32 MB, a 1080p float frame), blocks
    // come from the arena of the thread that asks, which keeps them and
    // gives them to the next frame that thread renders; the trim threshold
    // stops it handing a frame's worth back between two frames. Each
    // arena holds no more than its job's frames at their peak, so a long
    // movie still stays flat.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    try {
        const ParseOutcome outcome = ParseCommandLine(argc, argv);
        if (const int* status = std::get_if<int>(&outcome)) {
            return *status;
        }
        const Job& job = std::get<Job>(outcome);
        if (const AboutJob* about = std::get_if<AboutJob>(&job)) {
            return RunAbout(*about);
        }
        return RunLoaded(job);
    } catch (const UsageFailure& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return kUsageStatus;
    } catch (const OutOfMemory& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "morvenshutter: error: not enough memory for this run; try smaller "
                     "pictures or fewer --jobs\n";
        return 1;
    } catch (const std::length_error&) {
        // What std::vector says when asked for more than any memory holds.
        std::cerr << "morvenshutter: error: not enough memory: a picture larger than this "
                     "machine can hold; try smaller pictures\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return 1;
    }
}
