#pragma once
// What a fuzz target runs for one input, shared by libFuzzer's entry and the
// corpus replay test so that both run the same thing. Each target's library
// defines it once.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvs::fuzz {

// An empty string for an input handled cleanly, else what went wrong.
// Sanitizer reports end the process on their own. Called once with no
// bytes before fuzzing starts, to load what the target needs.
std::string RunInput(const std::uint8_t* data, std::size_t size);

}  // namespace mvs::fuzz
