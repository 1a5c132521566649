#pragma once
// The command line: its options, their help, and the jobs they describe.

#include <string>
#include <variant>
#include <vector>

#include "cli/Jobs.h"

namespace CLI {
class App;
}

namespace mvs::cli {

// Exit status of a command line that cannot be parsed or names a wrong
// value; failures while running exit with 1.
inline constexpr int kUsageStatus = 2;

// Either a job to run or the exit status of a line already answered
// (--help, --version) or refused (the message is printed).
using ParseOutcome = std::variant<Job, int>;

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// The manual page (roff) and the bash completion script, from the same
// option table as --help.
std::string ManualPage();
std::string BashCompletion();

}  // namespace mvs::cli
