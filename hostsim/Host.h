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

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Records.h"

namespace hostsim {

// Anything the stand-in itself cannot do (a module that does not load, a
// bad request from the caller); never thrown across the module boundary.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A module file opened with dlopen (LoadLibrary on Windows), its two exports
// resolved by name. Throws Error with the loader's message on failure.
class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Path() const { return path_; }
    PluginDataEntryFunction2Fn PluginDataEntry() const { return pluginDataEntry_; }
    MainEntryFn Main() const { return mainEntry_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PluginDataEntryFunction2Fn pluginDataEntry_ = nullptr;
    MainEntryFn mainEntry_ = nullptr;
};

// An image the host owns: 8 or 16 bits per channel, any row padding, rows
// top-down or bottom-up (negative stride). Pixels start zeroed.
class Image {
public:
    Image() = default;
    Image(std::int32_t width, std::int32_t height, bool deep, std::int32_t paddingBytes = 0,
          bool bottomUp = false);

    std::int32_t Width() const { return world_.width; }
    std::int32_t Height() const { return world_.height; }
    bool Deep() const { return (world_.flags & WorldFlagDeep) != 0; }

    EffectWorld& World() { return world_; }
    const EffectWorld& World() const { return world_; }

    Pixel8& At8(std::int32_t x, std::int32_t y);
    const Pixel8& At8(std::int32_t x, std::int32_t y) const;
    Pixel16& At16(std::int32_t x, std::int32_t y);
    const Pixel16& At16(std::int32_t x, std::int32_t y) const;

    // Every pixel, row by row, each as A, R, G, B in the image's depth.
    std::vector<std::uint16_t> Channels() const;
    void Clear();

    // A moved-from image is empty (0 x 0, null data), never a world pointing
    // at pixels it no longer owns.
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;
    Image(const Image&);
    Image& operator=(const Image&);

private:
    std::vector<std::byte> storage_;
    EffectWorld world_{};
};

// How a parameter's value moves between two keys.
enum class Ease { Linear, In, Out, InOut };

// A key at time / timeScale seconds.
struct Key {
    std::int64_t time;
    std::int64_t timeScale;
    std::int32_t value;  // 16.16 for sliders, the raw value otherwise
};

// What a layer parameter points at.
struct LayerChoice {
    enum class Kind { None, Self, Image } kind = Kind::Self;
    const Image* image = nullptr;  // for Kind::Image; must outlive its use

    static LayerChoice None() { return {Kind::None, nullptr}; }
    static LayerChoice Self() { return {Kind::Self, nullptr}; }
    static LayerChoice Of(const Image& image) { return {Kind::Image, &image}; }
};

// A parameter as the module declared it, with the value the host stores.
struct StoredParam {
    ParamDef declared{};     // copy of what AddParam received, texts rebound below
    std::string label;       // checkbox label
    std::string choices;     // popup choices
    std::vector<Key> keys;   // empty: constant value below
    Ease ease = Ease::Linear;
    std::int32_t value = 0;  // constant value (16.16 for sliders)
    LayerChoice layer;       // for layer parameters
};

// Every callback and suite entry the module can reach, for counting and
// fault injection.
enum class Callback {
    AddParam,
    CheckoutParam,
    CheckinParam,
    CopyWorld,
    FillWorld,
    FormatText,
    AcquireSuite,
    ReleaseSuite,
    NewWorld,
    DisposeWorld,
    Iterate8,
    Iterate16,
    Register,  // the registration callback of PluginDataEntryFunction2
};
inline constexpr std::size_t kCallbackCount = 13;
const char* CallbackName(Callback callback);

// What PluginDataEntryFunction2 passed to the registration callback.
struct Registration {
    void* inPtr = nullptr;
    std::string displayName, matchName, category, entryPointName, supportAddress;
    const char* displayNamePtr = nullptr;  // to check both names are one string
    const char* matchNamePtr = nullptr;
    std::int32_t kind = 0, apiMajor = 0, apiMinor = 0, reserved = 0;
};

// Resources lent and given back since the last ResetAccounting. calls
// counts every call, good or bad; the resource counts only what was really
// lent or given back. A CheckinParam must pass the record the checkout
// filled: one that holds no checkout (after a failed checkout, or a second
// time) is answered ErrBadCallbackParam and not counted. Worlds from
// NewWorld have padded rows, and uncleared ones hold a non-zero pattern.
struct Accounts {
    std::int64_t suitesAcquired = 0, suitesReleased = 0;
    std::int64_t paramsCheckedOut = 0, paramsCheckedIn = 0;
    std::int64_t worldsCreated = 0, worldsDisposed = 0;
    std::array<std::int64_t, kCallbackCount> calls{};  // by Callback

    std::int64_t Calls(Callback callback) const { return calls[static_cast<std::size_t>(callback)]; }
    bool Balanced() const {
        return suitesAcquired == suitesReleased && paramsCheckedOut == paramsCheckedIn &&
               worldsCreated == worldsDisposed;
    }
};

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

class Host {
public:
    // The module must outlive the host.
    explicit Host(const Module& module);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Calls PluginDataEntryFunction2; the callback's answer is ErrNone unless
    // a fault is injected for Callback::Register.
    ErrorCode Register();
    const std::vector<Registration>& Registrations() const { return registrations_; }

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

    // Declared parameters, index 1.. (index 0, the input layer, is implicit).
    const std::vector<StoredParam>& Params() const { return params_; }
    const StoredParam& Param(std::int32_t index) const;
    std::int32_t DeclaredCount() const { return declaredCount_; }  // OutData::numParams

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

    struct Impl;

private:
    const Module& module_;
    std::unique_ptr<Impl> impl_;
    std::vector<Registration> registrations_;
    std::vector<StoredParam> params_;
    std::int32_t declaredCount_ = 0;
};

}  // namespace hostsim
