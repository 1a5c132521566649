#pragma once
// Everything that moves pixels (images, movies, maps drawn, the effect's
// renders) lives in a shared object of the tool's own, loaded only by a job
// that needs it: the image library it links brings some 250 libraries whose
// loading alone takes several times longer than --help, --version or about.

#include <cstddef>

#include "cli/Jobs.h"

namespace mvs::cli {

// The shared object's one export: runs job in this process and returns its
// exit status, throwing what the job throws. Tool and shared object hand
// each other a C++ record, so both must come from one build: the version
// and the record's size are checked before anything else. verbose is
// --verbose: the shared object keeps its own copy of what the tool's
// messages know, and shows the libraries' logs only when told.
using RunnerEntry = int (*)(const char* version, std::size_t jobSize, const Job* job, bool verbose);
inline constexpr char kRunnerEntryName[] = "mvs_cli_run";

// Runs job through the shared object beside the executable. Throws Failure
// naming the file when it is missing, does not load or is from another
// build.
int RunLoaded(const Job& job);

}  // namespace mvs::cli
