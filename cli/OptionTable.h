#pragma once
// The tool's commands and options as one CLI11 application, bound to the
// jobs they fill: --help, the manual page and the bash completion are all
// read from it.

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Effect.h"
#include "cli/Jobs.h"

namespace mvs::cli {

// The jobs a parse fills and the commands that fill them.
struct Commands {
    RenderJob render;
    SequenceJob sequence;
    EditJob edit;
    DemoJob demo;
    AboutJob about;
    MapJob map;
    std::string mapSize;
    MapsJob maps;
    std::string sheetSize = "192x108";
    JoinJob join;
    bool verbose = false;
    CLI::App *renderCommand = nullptr, *sequenceCommand = nullptr, *demoCommand = nullptr,
             *aboutCommand = nullptr, *mapCommand = nullptr, *mapsCommand = nullptr,
             *joinCommand = nullptr, *transitionCommand = nullptr;
};

// Every command and option, bound to c. The controls' help gives the
// module's ranges and defaults when facts are known.
std::unique_ptr<CLI::App> BuildApp(Commands& c, const std::optional<ControlFacts>& facts);

}  // namespace mvs::cli
