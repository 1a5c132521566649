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
    // Frames are many megabytes each and are freed by other threads than
    // allocate them; glibc would otherwise raise its mapping threshold and
    // keep every freed frame in its arenas, so a long movie grows the
    // process although only a few frames are alive at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    try {
        ParseOutcome outcome = ParseCommandLine(argc, argv);
        if (const int* status = std::get_if<int>(&outcome))
            return *status;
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
