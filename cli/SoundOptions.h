#pragma once
// The sound options of the commands that write movies.

#include <string>

#include <CLI/CLI.hpp>

#include "cli/Jobs.h"

namespace mvs::cli {

// --audio, --audio-fade and --audio-codec into options; byDefault says what
// the command's output gets when both clips have sound.
void AddSoundOptions(CLI::App& command, SoundOptions& options, const std::string& byDefault);

}  // namespace mvs::cli
