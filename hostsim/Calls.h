#pragma once
// The registry of live calls, and the entry step every callback takes.
//
// Every call gets a CallContext on the calling thread's stack; its address is
// the EffectRef the module sees, and it stays in a registry of live calls
// while MainEntry runs, so a callback can tell a real handle from a stale or
// made-up one. Callbacks without a handle (the suite broker, FormatText)
// find the call through a thread_local set for the duration of MainEntry.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/Records.h"
#include "hostsim/CallSettings.h"
#include "hostsim/Image.h"
#include "hostsim/Ledger.h"
#include "hostsim/ParamStore.h"

namespace hostsim::detail {

struct HostState;

// One MainEntry call as the callbacks see it.
struct CallContext {
    HostState* state = nullptr;
    const CallSettings* settings = nullptr;
    EffectWorld input{};                        // params[0]
    std::vector<StoredParam>* added = nullptr;  // only during parameter setup
};

// A callback's way in: the call it is counted against and what it answers.
struct Entry {
    // The call ref names, or failing that the one running on this thread;
    // null when there is neither, and then nothing was counted.
    CallContext* call = nullptr;
    bool named = false;              // ref named a live call
    std::optional<ErrorCode> fault;  // injected for this call of the callback

    // What a callback answers before it does anything: ErrBadCallbackParam
    // with no call to count against, else the fault due, if any. Callbacks
    // that give something back do their work first and answer the fault
    // after (see Ledger).
    std::optional<ErrorCode> Refusal() const {
        if (call == nullptr) {
            return ErrBadCallbackParam;
        }
        return fault;
    }
};

// Finds the call for ref (null for the callbacks without a handle), counts
// the callback against it and takes the fault due now.
Entry Enter(Callback callback, EffectRef ref = nullptr);

using CallBody = std::function<ErrorCode(InData* inData, ParamDef* params[])>;

// One call of the module: checks settings (throws Error for a layer choice
// that names no layer parameter, a scale that is not positive, a render
// before parameter setup), builds InData and the params array from state at
// settings.time, and runs body while the call is live. After a parameter
// setup, what the module added replaces the stored parameters, and
// out.numParams becomes the declared count.
ErrorCode RunCall(HostState& state, std::int32_t cmd, OutData& out, const CallSettings& settings,
                  Image* input, const CallBody& body);

}  // namespace hostsim::detail
