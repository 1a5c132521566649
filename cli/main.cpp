// morvenshutter: renders the effect from the command line through the host
// stand-in. Everything but the error boundary lives in mvs_cli.

#include <malloc.h>

#include <exception>
#include <iostream>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Temporaries.h"

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

int main(int argc, char** argv) {
    using namespace mvs::cli;
    HandleInterrupts();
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
        ParseOutcome outcome = ParseCommandLine(argc, argv);
        if (const int* status = std::get_if<int>(&outcome)) {
            return *status;
        }
        return std::visit(Overloaded{[](const RenderJob& job) { return RunRender(job); },
                                     [](const SequenceJob& job) { return RunSequence(job); },
                                     [](const DemoJob& job) { return RunDemo(job); },
                                     [](const AboutJob& job) { return RunAbout(job); },
                                     [](const MapJob& job) { return RunMap(job); }},
                          std::get<Job>(outcome));
    } catch (const UsageFailure& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return kUsageStatus;
    } catch (const std::exception& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return 1;
    }
}
