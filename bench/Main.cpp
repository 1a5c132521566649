/*
 * Runs the benchmarks chosen on the command line through one reporter, then prints ratios from the
 * times it gathered.
 */
#include <benchmark/benchmark.h>

#include <iostream>

#include "Ratios.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::cout);
    benchmark::Shutdown();
    return 0;
}
