// The module's facts, told without loading anything that moves pixels: the
// command runs in the executable itself, as quickly as --help.

#include <iostream>

#include "cli/Commands.h"
#include "cli/Effect.h"

namespace mvs::cli {

int RunAbout(const AboutJob& job) {
    Effect effect(job.module);
    std::cout << effect.Description();
    return 0;
}

}  // namespace mvs::cli
