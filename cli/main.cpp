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
    // Frames are tens of megabytes, allocated and freed for every frame on
    // every job. From the heap and kept there, each is reused; mapped afresh
    // each time, every page faults in again (a third of the run's time) and
    // the jobs queue on the kernel's lock for it.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    try {
        ParseOutcome outcome = ParseCommandLine(argc, argv);
        if (const int* status = std::get_if<int>(&outcome)) return *status;
        return std::visit(Overloaded{[](const RenderJob& job) { return RunRender(job); },
                                     [](const SequenceJob& job) { return RunSequence(job); },
                                     [](const DemoJob& job) { return RunDemo(job); },
                                     [](const AboutJob& job) { return RunAbout(job); }},
                          std::get<Job>(outcome));
    } catch (const std::exception& e) {
        std::cerr << "morvenshutter: error: " << e.what() << "\n";
        return 1;
    }
}
