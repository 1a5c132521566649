// The one export of the tool's shared object that moves pixels: the jobs a
// command line parsed in the executable asks for, run in its process.

#include <cstring>
#include <iostream>

#include "cli/Commands.h"
#include "cli/LibraryLogs.h"
#include "cli/Runner.h"
#include "cli/Temporaries.h"
#include "cli/Text.h"

extern "C" __attribute__((visibility("default"))) int mvs_cli_run(const char* version,
                                                                  std::size_t jobSize,
                                                                  const mvs::cli::Job* job,
                                                                  bool verbose) {
    using namespace mvs::cli;
    static_assert(std::is_same_v<decltype(&mvs_cli_run), RunnerEntry>);
    if (std::strcmp(version, MVS_VERSION) != 0 || jobSize != sizeof(Job)) {
        throw Failure(
            Format("the tool {} and its pixel part {} come from different builds; "
                   "reinstall the tool",
                   version, MVS_VERSION));
    }
    // Every output this object writes is registered with its own interrupt
    // handling, started here: the executable starts no thread before this
    // call (the module is loaded for --help and about alone, which never
    // come here), and the threads the libraries start as this object loads
    // block every signal, so an interrupt always reaches the handler.
    HandleInterrupts();
    if (verbose) {
        ShowLibraryLogs();
    } else {
        KeepLibrariesOffStderr();
    }
    const int status = RunJob(*job);
    // Kept off stderr as they came, not lost: a run that went on past a
    // damaged frame says so.
    const std::string unexplained = UnexplainedLibraryErrors();
    if (!unexplained.empty()) {
        std::cerr << "morvenshutter: warning: " << unexplained << "\n";
    }
    return status;
}
