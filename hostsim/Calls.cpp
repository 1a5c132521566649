// Live calls: the registry that tells real handles from stale ones, the
// entry step of every callback, and the opening of one call.

#include "hostsim/Calls.h"

#include <mutex>
#include <set>
#include <string>

#include "hostsim/Callbacks.h"
#include "hostsim/Error.h"
#include "hostsim/State.h"
#include "hostsim/Suites.h"

namespace hostsim::detail {
namespace {

// Runs one call of the module and lets its callbacks find that call again. RunCall checks the
// settings, builds the parameter records and InData, then keeps the call's context registered
// while the body runs. Callbacks made meanwhile pass through Enter, which looks up the handle,
// falls back on the thread's current call and counts the callback. The set of live calls is shared
// between threads under the mutex, while the current call is per thread and needs no lock.
std::mutex gLiveMutex;
std::set<const void*> gLiveCalls;
thread_local CallContext* tCurrentCall = nullptr;

// Marks a call live and current on this thread for its scope.
class LiveCall {
public:
    // Remembers the thread's earlier current call, so that a call opened inside another gives it
    // back when it ends.
    explicit LiveCall(CallContext& call) : call_(call), previous_(tCurrentCall) {
        {
            const std::lock_guard<std::mutex> lock(gLiveMutex);
            gLiveCalls.insert(&call_);
        }
        tCurrentCall = &call_;
    }
    ~LiveCall() {
        tCurrentCall = previous_;
        const std::lock_guard<std::mutex> lock(gLiveMutex);
        gLiveCalls.erase(&call_);
    }
    LiveCall(const LiveCall&) = delete;
    LiveCall& operator=(const LiveCall&) = delete;

private:
    CallContext& call_;
    CallContext* previous_;
};

// The live call behind ref, or null for a handle that is not one.
CallContext* Resolve(EffectRef ref) {
    // Only the address is compared; nothing is read through ref, so a stale handle is never
    // followed.
    const std::lock_guard<std::mutex> lock(gLiveMutex);
    return gLiveCalls.count(ref) != 0 ? reinterpret_cast<CallContext*>(ref) : nullptr;
}

void CheckSettings(const HostState& state, std::int32_t cmd, const CallSettings& settings) {
    if (settings.timeScale <= 0) {
        throw Error("Call: the time scale must be positive");
    }
    for (const auto& [index, choice] : settings.layers) {
        if (state.params.At(index).declared.type != ParamTypeLayer) {
            throw Error("Call: layer choice for parameter " + std::to_string(index) +
                        ", which is no layer");
        }
    }
    if (cmd == CmdRender && state.params.Size() == 0) {
        throw Error("Call: a render needs the parameters set up first");
    }
}

}  // namespace

Entry Enter(Callback callback, EffectRef ref) {
    Entry entry;
    CallContext* named = ref != nullptr ? Resolve(ref) : nullptr;
    entry.named = named != nullptr;
    // A ref that names no live call still falls back on this thread's call: the callback is
    // counted there, with named left false. On a thread where no call runs, only a live ref finds
    // one.
    entry.call = named != nullptr ? named : tCurrentCall;
    if (entry.call != nullptr) {
        entry.fault = entry.call->state->Count(callback);
    }
    return entry;
}

ErrorCode RunCall(HostState& state, std::int32_t cmd, OutData& out, const CallSettings& settings,
                  Image* input, const CallBody& body) {
    CheckSettings(state, cmd, settings);

    std::vector<StoredParam> added;
    CallContext call;
    call.state = &state;
    call.settings = &settings;
    call.input = input != nullptr ? input->World() : EffectWorld{};
    call.added = cmd == CmdParamsSetup ? &added : nullptr;

    std::vector<ParamDef> values;
    values.reserve(state.params.Size() + 1);
    // Index 0 is the input, so 3 declared parameters give 4 records, 0 to 3.
    for (std::size_t i = 0; i <= state.params.Size(); ++i) {
        values.push_back(state.params.ValueDef(static_cast<std::int32_t>(i), call.input,
                                               settings.layers, settings.time, settings.timeScale));
    }
    // Pointers are taken in a second pass, once values no longer grows, because a reallocation
    // would leave them dangling.
    std::vector<ParamDef*> params;
    for (ParamDef& value : values) {
        params.push_back(&value);
    }

    InData inData{};
    inData.interact = &InteractTable();
    inData.utils = &UtilTable();
    inData.effectRef = reinterpret_cast<EffectRef>(&call);
    inData.currentTime = settings.time;
    inData.timeStep = settings.timeStep;
    inData.timeScale = settings.timeScale;
    inData.downsampleX = settings.downsampleX;
    inData.downsampleY = settings.downsampleY;
    inData.pixelAspectRatio = settings.pixelAspect;
    inData.basicSuite = &BasicSuiteTable();

    ErrorCode result = ErrNone;
    {
        // The scope ends the registration before the added parameters are stored, and also when
        // body throws.
        const LiveCall live(call);
        result = body(&inData, params.data());
    }
    if (cmd == CmdParamsSetup) {
        state.params.Adopt(std::move(added), out.numParams);
    }
    return result;
}

}  // namespace hostsim::detail
