// morvenshutter: renders the effect from the command line through the host
// stand-in. Everything but the error boundary lives in mvs_cli.

#include <malloc.h>
#include <stdlib.h>

#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

#include <OpenImageIO/imageio.h>

#include "cli/Commands.h"
#include "cli/LibraryMessages.h"
#include "cli/Options.h"
#include "cli/Pixels.h"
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
        HandleInterrupts();
        KeepLibrariesOffStderr();
        // Left to itself the image library shares out small pieces of every
        // frame (each row's conversion, each block of an EXR file, a map's
        // drawing) over pools of its own, and the frames spend their time
        // queueing on those pools' locks. It works on the calling thread
        // (exr_threads -1: none of OpenEXR's own), set before anything is
        // read or drawn. Its pool is made, as many threads as cores unless
        // the variable says otherwise, the first time anything asks for it,
        // setting the attribute included: under a memory limit a pool that
        // cannot start those threads never finishes. The frames in flight,
        // and the host's threads within each, are the parallelism.
        setenv("OPENIMAGEIO_THREADS", "1", 1);
        OIIO::attribute("threads", 1);
        OIIO::attribute("exr_threads", -1);
        ParseOutcome outcome = ParseCommandLine(argc, argv);
        if (const int* status = std::get_if<int>(&outcome)) {
            return *status;
        }
        const int status =
            std::visit(Overloaded{[](const RenderJob& job) { return RunRender(job); },
                                  [](const SequenceJob& job) { return RunSequence(job); },
                                  [](const DemoJob& job) { return RunDemo(job); },
                                  [](const AboutJob& job) { return RunAbout(job); },
                                  [](const MapJob& job) { return RunMap(job); },
                                  [](const MapsJob& job) { return RunMaps(job); },
                                  [](const JoinJob& job) { return RunJoin(job); }},
                       std::get<Job>(outcome));
        // Kept off stderr as they came, not lost: a run that went on past a
        // damaged frame says so.
        const std::string unexplained = UnexplainedLibraryErrors();
        if (!unexplained.empty()) {
            std::cerr << "morvenshutter: warning: " << unexplained << "\n";
        }
        return status;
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
