// The registration callback handed to PluginDataEntryFunction2.
//
// Registration happens outside any MainEntry call, so the callback has no
// call to be counted against: it finds the host through a thread_local set
// for the duration of PluginDataEntryFunction2.

#include "hostsim/Registration.h"

#include <utility>

#include "hostsim/State.h"

namespace hostsim::detail {
namespace {

thread_local HostState* tRegistering = nullptr;

std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

ErrorCode RegisterEffect(void* inPtr, const char* displayName, const char* matchName,
                         const char* category, const char* entryPointName, std::int32_t kind,
                         std::int32_t apiMajor, std::int32_t apiMinor, std::int32_t reserved,
                         const char* supportAddress) {
    HostState* state = tRegistering;
    if (state == nullptr) {
        return ErrBadCallbackParam;
    }
    const auto fault = state->Count(Callback::Register);
    Registration registration;
    registration.inPtr = inPtr;
    registration.displayName = TextOrEmpty(displayName);
    registration.matchName = TextOrEmpty(matchName);
    registration.category = TextOrEmpty(category);
    registration.entryPointName = TextOrEmpty(entryPointName);
    registration.supportAddress = TextOrEmpty(supportAddress);
    registration.displayNamePtr = displayName;
    registration.matchNamePtr = matchName;
    registration.kind = kind;
    registration.apiMajor = apiMajor;
    registration.apiMinor = apiMinor;
    registration.reserved = reserved;
    state->registrations.push_back(std::move(registration));
    if (fault) {
        return *fault;
    }
    return inPtr == state ? ErrNone : ErrBadCallbackParam;
}

// Makes state the registering host on this thread for its scope.
class Registering {
public:
    explicit Registering(HostState& state) : previous_(tRegistering) { tRegistering = &state; }
    ~Registering() { tRegistering = previous_; }
    Registering(const Registering&) = delete;
    Registering& operator=(const Registering&) = delete;

private:
    HostState* previous_;
};

}  // namespace

ErrorCode RegisterModule(const Module& module, HostState& state) {
    const Registering registering(state);
    return module.PluginDataEntry()(&state, &RegisterEffect);
}

}  // namespace hostsim::detail
