/*
 * Keeps a list of ratios between named benchmarks and judges them against their goals after a run.
 * Ratios are registered first, ReportRuns then notes seconds per iteration under each benchmark's
 * name, and PrintRatios looks both names up and divides. Names are the only link between the two
 * sides, so they must match exactly.
 */
#include "Ratios.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Built on first call, so static initialisers in other files can add ratios whatever order the
// files are initialised in.
std::vector<Ratio>& Registered() {
    static std::vector<Ratio> ratios;
    return ratios;
}

}  // namespace

bool AddRatio(Ratio ratio) {
    Registered().push_back(std::move(ratio));
    return true;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // With repetitions the median stands for the benchmark, whatever order
    // its runs come in: one slow repetition on a shared machine moves it
    // least.
    for (const Run& run : runs) {
        // A failed run leaves no time behind, so its ratio prints as not run; the iteration check
        // also prevents a division by zero.
        if (run.error_occurred || run.iterations <= 0) {
            continue;
        }
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            // Filed under the run's name without the "_median" suffix, so a ratio uses the same
            // name with or without repetitions.
            medians_[run.run_name.str()] = seconds;
        } else if (run.run_type == Run::RT_Iteration) {
            seconds_[run.benchmark_name()] = seconds;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::Seconds(const std::string& name) const {
    const auto median = medians_.find(name);
    if (median != medians_.end()) {
        return median->second;
    }
    const auto last = seconds_.find(name);
    return last != seconds_.end() ? last->second : 0.0;
}

void RatioReporter::PrintRatios(std::ostream& out) const {
    if (Registered().empty()) {
        return;
    }
    out << "\nRatios of wall time, this run, " << std::thread::hardware_concurrency() << " cores\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-44s %10s %8s  %s\n", "ratio", "measured", "goal", "");
    out << line;
    for (const Ratio& ratio : Registered()) {
        const double top = Seconds(ratio.numerator);
        const double bottom = Seconds(ratio.denominator);
        const char* const sign = ratio.goal == Goal::AtMost ? "<=" : ">=";
        if (top <= 0.0 || bottom <= 0.0) {
            std::snprintf(line, sizeof line, "%-44s %10s %s%6.2f  not run\n", ratio.label.c_str(),
                          "-", sign, ratio.limit);
        } else {
            const double value = top / bottom;
            // A value equal to the limit meets either kind of goal.
            const bool met =
                ratio.goal == Goal::AtMost ? value <= ratio.limit : value >= ratio.limit;
            std::snprintf(line, sizeof line, "%-44s %10.3f %s%6.2f  %s\n", ratio.label.c_str(),
                          value, sign, ratio.limit, met ? "met" : "MISSED");
        }
        out << line;
    }
}

}  // namespace bench
