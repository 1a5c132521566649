/*
 * Hands a parsed job to the command for its kind and returns that command's exit status. The
 * variant's current alternative picks the lambda, and an alternative that no lambda accepts stops
 * the build.
 */
#include <variant>

#include "cli/Commands.h"

namespace mvs::cli {
namespace {

// Joins the lambdas into one callable; the using line puts their call operators in one overload
// set.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

int RunJob(const Job& job) {
    return std::visit(Overloaded{[](const RenderJob& j) { return RunRender(j); },
                                 [](const SequenceJob& j) { return RunSequence(j); },
                                 [](const EditJob& j) { return RunEdit(j); },
                                 [](const DemoJob& j) { return RunDemo(j); },
                                 [](const AboutJob& j) { return RunAbout(j); },
                                 [](const MapJob& j) { return RunMap(j); },
                                 [](const MapsJob& j) { return RunMaps(j); },
                                 [](const JoinJob& j) { return RunJoin(j); }},
                      job);
}

}  // namespace mvs::cli
