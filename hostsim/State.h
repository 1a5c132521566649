#pragma once
// Everything one stand-in host keeps between and during calls, reached by
// the callbacks through the call they are made in.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hostsim/Faults.h"
#include "hostsim/Ledger.h"
#include "hostsim/ParamStore.h"
#include "hostsim/Registration.h"
#include "hostsim/WorkerPool.h"
#include "hostsim/WorldBlocks.h"

namespace hostsim::detail {

struct HostState {
    ParamStore params;
    Ledger ledger;
    Faults faults;
    std::vector<Registration> registrations;
    // NewWorld hands out worlds without pixel memory while set.
    std::atomic<bool> worldsWithoutMemory{false};
    std::atomic<bool> patternedWorlds{true};
    // NewWorld hands out worlds this many pixels short of the request.
    std::atomic<std::int32_t> worldShortfallWidth{0}, worldShortfallHeight{0};
    std::int32_t threads = 1;
    std::unique_ptr<WorkerPool> pool;
    // Memory of disposed worlds, kept for the next NewWorld.
    WorldBlocks blocks;

    // Counts one call of callback and answers the code of a fault due now.
    std::optional<ErrorCode> Count(Callback callback) {
        ledger.CountCall(callback);
        return faults.Due(callback);
    }
};

}  // namespace hostsim::detail
