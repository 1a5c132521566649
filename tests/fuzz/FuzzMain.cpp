// libFuzzer's entry, for every target: anything but a clean return ends the
// run so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzInput.h"

// Loads what the target needs (the module) before fuzzing starts, so that
// its coverage counts.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    mvs::fuzz::RunInput(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = mvs::fuzz::RunInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
