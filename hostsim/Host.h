#pragma once
// The host stand-in: loads a real module file, registers it and drives it
// through MainEntry the way the compositing host does, with parameter
// storage over time, worlds, the three suites and a threaded pixel
// iteration. It also keeps accounts of every resource it lends and can make
// any callback fail on demand, so tests can prove a command leaves nothing
// behind on every path.
//
// All entry points the module can reach answer a bad call (null pointer,
// unknown suite or version, negative size, unknown parameter) with an error
// code, never a crash. Host::Call may run on several threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Records.h"
#include "hostsim/CallSettings.h"
#include "hostsim/Error.h"
#include "hostsim/Image.h"
#include "hostsim/Keys.h"
#include "hostsim/Ledger.h"
#include "hostsim/Module.h"
#include "hostsim/ParamStore.h"
#include "hostsim/Registration.h"

namespace hostsim {

namespace detail {
struct HostState;
}

class Host {
public:
    // The module must outlive the host. Without a count, as many threads
    // as the machine has cores.
    explicit Host(const Module& module);
    // With `threads` from the start: a pool of the machine's size is never
    // made, which a process short of memory may not be able to start.
    Host(const Module& module, std::int32_t threads);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Calls PluginDataEntryFunction2; the callback's answer is ErrNone unless
    // a fault is injected for Callback::Register.
    ErrorCode Register();
    const std::vector<Registration>& Registrations() const;

    // One MainEntry call with InData built from settings and the stored
    // parameters at settings.time (params[0] is input, or an empty world when
    // null). out is passed as given, so callers can preset flags and texts.
    ErrorCode Call(std::int32_t cmd, OutData& out, const CallSettings& settings = {},
                   Image* input = nullptr, Image* output = nullptr);

    // Call with entry in place of the module's MainEntry: the same records,
    // parameters, callbacks and accounting, so code linked into a test can
    // be driven as if the host called it.
    using EntryFn = std::function<ErrorCode(std::int32_t cmd, InData* inData, OutData* outData,
                                            ParamDef* params[], EffectWorld* output)>;
    ErrorCode CallWith(const EntryFn& entry, std::int32_t cmd, OutData& out,
                       const CallSettings& settings = {}, Image* input = nullptr,
                       Image* output = nullptr);

    // Convenience commands over Call.
    ErrorCode About(std::string& text);
    ErrorCode GlobalSetup(OutData& out);
    // Stores the declared parameters (replacing earlier ones) and the count.
    ErrorCode SetupParams();
    // Clears output to zero first, as the host hands out output worlds.
    ErrorCode Render(const CallSettings& settings, Image& input, Image& output);
    // Render with entry in place of the module's MainEntry: the same clear
    // and the same call, so that a stand-in for the module is served a
    // render exactly as the module is.
    ErrorCode RenderWith(const EntryFn& entry, const CallSettings& settings, Image& input,
                         Image& output);

    // Declared parameters, index 1.. (index 0, the input layer, is implicit).
    const std::vector<StoredParam>& Params() const;
    const StoredParam& Param(std::int32_t index) const;
    std::int32_t DeclaredCount() const;  // OutData::numParams

    // Parameter values. Not to be changed while a Call runs on another thread.
    void SetValue(std::int32_t index, std::int32_t value);
    void SetKeys(std::int32_t index, std::vector<Key> keys, Ease ease = Ease::Linear);
    void SetLayer(std::int32_t index, LayerChoice choice);
    // The value CheckoutParam reports at time / timeScale seconds: linear (or
    // eased) between keys on the raw value, rounded to nearest with halves
    // away from zero, held before the first key and after the last. Linear
    // is exact (integer arithmetic on the rational times); the eased curves
    // round a double. Key and query times and scales must fit in 32 bits,
    // scales positive (SetKeys and ValueAt throw Error otherwise); SetKeys
    // sorts the keys, and of two keys at one time the later one holds there.
    std::int32_t ValueAt(std::int32_t index, std::int64_t time, std::int64_t timeScale) const;

    // Threads that share one pixel iteration, the calling thread included
    // (default: the machine's cores; 1 runs every pixel on the caller). Not
    // to be changed while a Call runs.
    void SetThreads(std::int32_t count);
    std::int32_t Threads() const;

    Accounts Accounting() const;
    void ResetAccounting();

    // Fault injection. The nth call (1-based, counted from now) of callback
    // fails with code; AcquireSuite of the named suite always fails.
    void FailNthCall(Callback callback, std::int64_t nth, ErrorCode code);
    void FailAcquire(const std::string& suiteName, ErrorCode code);
    void ClearFaults();

    // While on, NewWorld succeeds but hands out a world without pixel memory
    // (null data, the requested size), which the module must cope with. Such
    // a world is still counted and must still be disposed.
    void SetNewWorldWithoutMemory(bool on);
    // While set, NewWorld succeeds with a world width pixels narrower and
    // height pixels shorter than asked (sizes may come out negative), its
    // memory fitting what it reports; (0, 0) asks for the size asked. Such
    // a world is still counted and must still be disposed.
    void SetNewWorldShortfall(std::int32_t width, std::int32_t height);
    // On (the default), an uncleared new world holds a pattern, so that a
    // module reading a pixel it never wrote shows in its output. Off, it
    // holds whatever its memory last held, as a production host's recycled
    // buffers do, and costs no pass over the memory: for measuring renders.
    void SetPatternedWorlds(bool on);

private:
    const Module& module_;
    std::unique_ptr<detail::HostState> state_;
};

}  // namespace hostsim
