#pragma once
// Registration: what the module tells the host through
// PluginDataEntryFunction2.

#include <cstdint>
#include <string>

#include "host/Errors.h"
#include "hostsim/Module.h"

namespace hostsim {

// What PluginDataEntryFunction2 passed to the registration callback.
struct Registration {
    void* inPtr = nullptr;
    std::string displayName, matchName, category, entryPointName, supportAddress;
    const char* displayNamePtr = nullptr;  // to check both names are one string
    const char* matchNamePtr = nullptr;
    std::int32_t kind = 0, apiMajor = 0, apiMinor = 0, reserved = 0;
};

namespace detail {

struct HostState;

// Calls the module's PluginDataEntryFunction2 with state as inPtr and
// records each registration in state. The callback answers ErrNone when
// inPtr comes back unchanged, unless a fault is injected for
// Callback::Register.
ErrorCode RegisterModule(const Module& module, HostState& state);

}  // namespace detail
}  // namespace hostsim
