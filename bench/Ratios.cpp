#include "Ratios.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace bench {
namespace {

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
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
            seconds_[run.benchmark_name()] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    ConsoleReporter::ReportRuns(runs);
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
        const auto top = seconds_.find(ratio.numerator);
        const auto bottom = seconds_.find(ratio.denominator);
        const char* const sign = ratio.goal == Goal::AtMost ? "<=" : ">=";
        if (top == seconds_.end() || bottom == seconds_.end() || bottom->second <= 0.0) {
            std::snprintf(line, sizeof line, "%-44s %10s %s%6.2f  not run\n", ratio.label.c_str(),
                          "-", sign, ratio.limit);
        } else {
            const double value = top->second / bottom->second;
            const bool met =
                ratio.goal == Goal::AtMost ? value <= ratio.limit : value >= ratio.limit;
            std::snprintf(line, sizeof line, "%-44s %10.3f %s%6.2f  %s\n", ratio.label.c_str(),
                          value, sign, ratio.limit, met ? "met" : "MISSED");
        }
        out << line;
    }
}

}  // namespace bench
