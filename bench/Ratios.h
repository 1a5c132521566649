#pragma once
// Ratios of benchmark times taken in one run, with the goal each is held
// to, printed as a table once every benchmark has run. A benchmark file
// registers its ratios next to its benchmarks; a ratio whose benchmarks did
// not run (filtered out, or a library not built in) prints as missing.

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>

namespace bench {

enum class Goal { AtMost, AtLeast };

struct Ratio {
    std::string label;
    std::string numerator;  // benchmark names, exactly as reported
    std::string denominator;
    Goal goal;
    double limit;
};

// Returns true, so that a file can register at static initialisation.
bool AddRatio(Ratio ratio);

// Console output as usual, and each run's wall time per iteration noted:
// the median of its repetitions where it was repeated, else its last run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void PrintRatios(std::ostream& out) const;

private:
    // 0 when the benchmark did not run.
    double Seconds(const std::string& name) const;

    std::map<std::string, double> seconds_;
    std::map<std::string, double> medians_;
};

}  // namespace bench
