#pragma once
// What the caller of the stand-in chooses for one command.

#include <cstdint>
#include <map>

#include "host/Records.h"
#include "hostsim/ParamStore.h"

namespace hostsim {

// The time and scale of one command, as InData carries them.
struct CallSettings {
    std::int32_t time = 0;
    std::int32_t timeStep = 1;
    std::int32_t timeScale = 24;
    Ratio downsampleX{1, 1};
    Ratio downsampleY{1, 1};
    Ratio pixelAspect{1, 1};
    // Layer parameters chosen for this call only (index -> choice), over what
    // SetLayer stored: lets concurrent renders use different layers.
    // (Initialised, so brace lists that stop before it stay warning-free.)
    std::map<std::int32_t, LayerChoice> layers = {};
};

}  // namespace hostsim
