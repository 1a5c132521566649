// Writes the manual page or the bash completion script from the tool's
// own option table, at build time.

#include <iostream>
#include <string>

#include "cli/Options.h"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "man") {
        std::cout << mvs::cli::ManualPage();
    } else if (what == "bash") {
        std::cout << mvs::cli::BashCompletion();
    } else {
        std::cerr << "usage: " << argv[0] << " man|bash\n";
        return 2;
    }
    return 0;
}
