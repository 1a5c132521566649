// The stand-in host as its callers see it: each request handed to the part
// of the host that owns it.

#include "hostsim/Host.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "hostsim/Calls.h"
#include "hostsim/State.h"
#include "hostsim/World.h"

namespace hostsim {

// Gives callers one object for driving a module, with the working state held in a HostState that
// lives as long as the host. Commands funnel through CallWith into RunCall, whether the entry is
// the module's own or one passed in, so both get the same records and accounting. The remaining
// methods hand their request to the parameter store, ledger, faults or switches in that state.
// Where the system reports 0 cores, this constructor asks for 1 thread.
Host::Host(const Module& module)
    : Host(module, static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()))) {}

Host::Host(const Module& module, std::int32_t threads)
    : module_(module), state_(std::make_unique<detail::HostState>()) {
    SetThreads(threads);
}

// Defaulted here, where HostState is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Host::~Host() = default;

ErrorCode Host::Register() {
    return detail::RegisterModule(module_, *state_);
}

const std::vector<Registration>& Host::Registrations() const {
    return state_->registrations;
}

namespace {

// The module's MainEntry as an EntryFn.
Host::EntryFn ModuleEntry(const Module& module) {
    const MainEntryFn main = module.Main();
    // The function pointer is captured by value, so the returned entry doesn't refer to the local
    // variable. The last argument of MainEntry is always passed as null.
    return [main](std::int32_t command, InData* inData, OutData* outData, ParamDef* params[],
                  EffectWorld* world) {
        return main(command, inData, outData, params, world, nullptr);
    };
}

}  // namespace

ErrorCode Host::Call(std::int32_t cmd, OutData& out, const CallSettings& settings, Image* input,
                     Image* output) {
    return CallWith(ModuleEntry(module_), cmd, out, settings, input, output);
}

ErrorCode Host::CallWith(const EntryFn& entry, std::int32_t cmd, OutData& out,
                         const CallSettings& settings, Image* input, Image* output) {
    // Capturing by reference is enough because RunCall invokes the body before it returns.
    return detail::RunCall(
        *state_, cmd, out, settings, input, [&](InData* inData, ParamDef* params[]) {
            return entry(cmd, inData, &out, params, output != nullptr ? &output->World() : nullptr);
        });
}

ErrorCode Host::About(std::string& text) {
    OutData out{};
    const ErrorCode result = Call(CmdAbout, out);
    // The length is bounded by the buffer size, so a message that fills it without a terminator is
    // still read within bounds. The text is set even when the command fails.
    text.assign(out.returnMessage, strnlen(out.returnMessage, kReturnMessageSize));
    return result;
}

ErrorCode Host::GlobalSetup(OutData& out) {
    return Call(CmdGlobalSetup, out);
}

ErrorCode Host::SetupParams() {
    // This record can be dropped afterwards, since RunCall has by then passed its numParams on to
    // the parameter store.
    OutData out{};
    return Call(CmdParamsSetup, out);
}

ErrorCode Host::Render(const CallSettings& settings, Image& input, Image& output) {
    return RenderWith(ModuleEntry(module_), settings, input, output);
}

ErrorCode Host::RenderWith(const EntryFn& entry, const CallSettings& settings, Image& input,
                           Image& output) {
    // The clear comes before RunCall checks the settings, so a render refused there with an Error
    // has already wiped the output.
    detail::ClearRows(*state_->pool, output.World());
    OutData out{};
    return CallWith(entry, CmdRender, out, settings, &input, &output);
}

const std::vector<StoredParam>& Host::Params() const {
    return state_->params.All();
}

const StoredParam& Host::Param(std::int32_t index) const {
    return state_->params.At(index);
}

std::int32_t Host::DeclaredCount() const {
    return state_->params.DeclaredCount();
}

void Host::SetValue(std::int32_t index, std::int32_t value) {
    state_->params.SetValue(index, value);
}

void Host::SetKeys(std::int32_t index, std::vector<Key> keys, Ease ease) {
    state_->params.SetKeys(index, std::move(keys), ease);
}

void Host::SetLayer(std::int32_t index, LayerChoice choice) {
    state_->params.SetLayer(index, choice);
}

std::int32_t Host::ValueAt(std::int32_t index, std::int64_t time, std::int64_t timeScale) const {
    return state_->params.ValueAt(index, time, timeScale);
}

void Host::SetThreads(std::int32_t count) {
    // Checked before the pool is touched, so a refused count leaves the old threads in place.
    if (count < 1) {
        throw Error("SetThreads: at least one thread");
    }
    // The old pool is destroyed before the new one is made, so the two never exist side by side.
    state_->pool.reset();
    // The calling thread takes a share of the work, so a count of 4 makes 3 workers and a count of
    // 1 makes none.
    state_->pool = std::make_unique<detail::WorkerPool>(count - 1);
    state_->threads = count;
}

std::int32_t Host::Threads() const {
    return state_->threads;
}

Accounts Host::Accounting() const {
    return state_->ledger.Snapshot();
}

void Host::ResetAccounting() {
    state_->ledger.Reset();
}

void Host::FailNthCall(Callback callback, std::int64_t nth, ErrorCode code) {
    state_->faults.FailNthCall(callback, nth, code);
}

void Host::FailAcquire(const std::string& suiteName, ErrorCode code) {
    state_->faults.FailAcquire(suiteName, code);
}

void Host::ClearFaults() {
    // Drops both the planned nth calls and the suite failures, but not the new-world switches
    // below, which hold until they are set again.
    state_->faults.Clear();
}

void Host::SetNewWorldWithoutMemory(bool on) {
    state_->worldsWithoutMemory.store(on);
}

void Host::SetPatternedWorlds(bool on) {
    state_->patternedWorlds.store(on);
}

void Host::SetNewWorldShortfall(std::int32_t width, std::int32_t height) {
    state_->worldShortfallWidth.store(width);
    state_->worldShortfallHeight.store(height);
}

}  // namespace hostsim
