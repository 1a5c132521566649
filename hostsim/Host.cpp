// The host stand-in: callbacks, suites, parameter storage, accounting and
// fault injection around real MainEntry calls.
//
// Every call gets a CallContext on the calling thread's stack; its address is
// the EffectRef the module sees, and it stays in a registry of live calls
// while MainEntry runs, so a callback can tell a real handle from a stale or
// made-up one. Callbacks without a handle (the suite broker, FormatText)
// find the call through a thread_local set for the duration of MainEntry.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "hostsim/Host.h"
#include "hostsim/Internal.h"

namespace hostsim {

const char* CallbackName(Callback callback) {
    switch (callback) {
    case Callback::AddParam:
        return "AddParam";
    case Callback::CheckoutParam:
        return "CheckoutParam";
    case Callback::CheckinParam:
        return "CheckinParam";
    case Callback::CopyWorld:
        return "CopyWorld";
    case Callback::FillWorld:
        return "FillWorld";
    case Callback::FormatText:
        return "FormatText";
    case Callback::AcquireSuite:
        return "AcquireSuite";
    case Callback::ReleaseSuite:
        return "ReleaseSuite";
    case Callback::NewWorld:
        return "NewWorld";
    case Callback::DisposeWorld:
        return "DisposeWorld";
    case Callback::Iterate8:
        return "Iterate8";
    case Callback::Iterate16:
        return "Iterate16";
    case Callback::Register:
        return "Register";
    }
    return "?";
}

struct Host::Impl {
    // One MainEntry call as the callbacks see it.
    struct CallContext {
        Impl* impl = nullptr;
        const CallSettings* settings = nullptr;
        EffectWorld input{};                     // params[0]
        std::vector<StoredParam>* added = nullptr;  // only during parameter setup
    };

    struct Fault {
        Callback callback;
        std::int64_t remaining;
        ErrorCode code;
    };

    // Pixel memory of a world made by NewWorld; its address is the world's
    // hostPrivate.
    struct Allocation {
        std::vector<std::byte> bytes;
    };

    explicit Impl(Host& owner) : host(owner) {}

    const std::vector<StoredParam>& Params() const { return host.params_; }
    StoredParam& MutableParam(std::int32_t index) {
        host.Param(index);  // throws for an index that is not declared
        return host.params_[static_cast<std::size_t>(index - 1)];
    }
    void RecordRegistration(Registration registration) {
        host.registrations_.push_back(std::move(registration));
    }

    // Counts one call of callback and answers the code of a fault due now.
    std::optional<ErrorCode> Enter(Callback callback) {
        ++calls[static_cast<std::size_t>(callback)];
        const std::lock_guard<std::mutex> lock(faultMutex);
        std::optional<ErrorCode> due;
        for (auto it = faults.begin(); it != faults.end();) {
            if (it->callback == callback && --it->remaining == 0) {
                if (!due) {
                    due = it->code;
                }
                it = faults.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }

    std::optional<ErrorCode> AcquireFault(const char* name) {
        const std::lock_guard<std::mutex> lock(faultMutex);
        const auto it = acquireFaults.find(name);
        if (it == acquireFaults.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    EffectWorld LayerWorld(std::int32_t index, const StoredParam& param,
                           const CallContext& call) const {
        LayerChoice choice = param.layer;
        if (const auto it = call.settings->layers.find(index); it != call.settings->layers.end()) {
            choice = it->second;
        }
        switch (choice.kind) {
        case LayerChoice::Kind::Self:
            return call.input;
        case LayerChoice::Kind::Image:
            return choice.image != nullptr ? choice.image->World() : EffectWorld{};
        case LayerChoice::Kind::None:
            break;
        }
        return EffectWorld{};
    }

    // Parameter index as the module sees it at time / timeScale; index 0 is
    // the input layer. index must be valid.
    ParamDef ValueDef(std::int32_t index, const CallContext& call, std::int64_t time,
                      std::int64_t timeScale) const {
        ParamDef def{};
        if (index == 0) {
            def.type = ParamTypeLayer;
            def.u.layer.world = call.input;
            return def;
        }
        const StoredParam& param = Params()[static_cast<std::size_t>(index - 1)];
        def = param.declared;
        const std::int32_t value =
            param.keys.empty() ? param.value : detail::Interpolate(param.keys, param.ease, time, timeScale);
        switch (def.type) {
        case ParamTypeFixedSlider:
            def.u.fixedSlider.value = value;
            break;
        case ParamTypeCheckbox:
            def.u.checkbox.value = value;
            break;
        case ParamTypePopup:
            def.u.popup.value = value;
            break;
        case ParamTypeLayer:
            def.u.layer.world = LayerWorld(index, param, call);
            break;
        default:
            break;
        }
        return def;
    }

    Host& host;

    std::array<std::atomic<std::int64_t>, kCallbackCount> calls{};
    std::atomic<std::int64_t> suitesAcquired{0}, suitesReleased{0};
    std::atomic<std::int64_t> paramsCheckedOut{0}, paramsCheckedIn{0};
    std::atomic<std::int64_t> worldsCreated{0}, worldsDisposed{0};

    // Records lent by CheckoutParam and not yet given back, by address.
    std::mutex checkoutMutex;
    std::multiset<const ParamDef*> checkedOut;

    std::mutex faultMutex;
    std::vector<Fault> faults;
    std::map<std::string, ErrorCode, std::less<>> acquireFaults;

    std::mutex worldMutex;
    std::map<const void*, std::unique_ptr<Allocation>> worlds;
    std::atomic<bool> worldsWithoutMemory{false};
    std::atomic<std::int32_t> worldShortfallWidth{0}, worldShortfallHeight{0};

    std::int32_t threads = 1;
    std::unique_ptr<detail::WorkerPool> pool;
};

namespace {

using CallContext = Host::Impl::CallContext;

std::mutex gLiveMutex;
std::set<const void*> gLiveCalls;
thread_local CallContext* tCurrentCall = nullptr;
thread_local Host::Impl* tRegistering = nullptr;

// Marks a call live and current on this thread for its scope.
class LiveCall {
public:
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
    const std::lock_guard<std::mutex> lock(gLiveMutex);
    return gLiveCalls.count(ref) != 0 ? reinterpret_cast<CallContext*>(ref) : nullptr;
}

// The call a callback is counted against: the one ref names, or failing
// that the one running on this thread. valid tells whether ref was good.
CallContext* Attribute(EffectRef ref, bool& valid) {
    CallContext* call = Resolve(ref);
    valid = call != nullptr;
    return call != nullptr ? call : tCurrentCall;
}

void Rebind(StoredParam& param) {
    if (param.declared.type == ParamTypeCheckbox && param.declared.u.checkbox.label != nullptr) {
        param.declared.u.checkbox.label = param.label.c_str();
    }
    if (param.declared.type == ParamTypePopup && param.declared.u.popup.choices != nullptr) {
        param.declared.u.popup.choices = param.choices.c_str();
    }
}

// ---- Interaction callbacks -------------------------------------------------

ErrorCode AddParam(EffectRef ref, std::int32_t index, ParamDef* def) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    if (const auto fault = call->impl->Enter(Callback::AddParam)) {
        return *fault;
    }
    if (!valid || index != -1 || def == nullptr || call->added == nullptr) {
        return ErrBadCallbackParam;
    }
    StoredParam param;
    param.declared = *def;
    switch (def->type) {
    case ParamTypeFixedSlider:
        param.value = def->u.fixedSlider.defaultValue;
        break;
    case ParamTypeCheckbox:
        param.value = def->u.checkbox.defaultValue;
        if (def->u.checkbox.label != nullptr) {
            param.label = def->u.checkbox.label;
        }
        break;
    case ParamTypePopup:
        param.value = def->u.popup.defaultValue;
        if (def->u.popup.choices != nullptr) {
            param.choices = def->u.popup.choices;
        }
        break;
    case ParamTypeLayer:
        param.layer = def->u.layer.defaultLayer == LayerDefaultMyself ? LayerChoice::Self()
                                                                      : LayerChoice::None();
        break;
    default:
        break;
    }
    // The texts are rebound once the list has its final place in memory.
    call->added->push_back(std::move(param));
    return ErrNone;
}

ErrorCode CheckoutParam(EffectRef ref, std::int32_t index, std::int32_t time,
                        std::int32_t /*timeStep*/, std::int32_t timeScale, ParamDef* def) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    if (const auto fault = impl.Enter(Callback::CheckoutParam)) {
        return *fault;
    }
    if (!valid || def == nullptr || timeScale <= 0 || index < 0 ||
        static_cast<std::size_t>(index) > impl.Params().size()) {
        return ErrBadCallbackParam;
    }
    *def = impl.ValueDef(index, *call, time, timeScale);
    {
        const std::lock_guard<std::mutex> lock(impl.checkoutMutex);
        impl.checkedOut.insert(def);
    }
    ++impl.paramsCheckedOut;
    return ErrNone;
}

ErrorCode CheckinParam(EffectRef ref, ParamDef* def) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    const auto fault = impl.Enter(Callback::CheckinParam);
    if (!valid || def == nullptr) {
        return ErrBadCallbackParam;
    }
    // Only what was lent can come back: checking in a record that holds no
    // checkout (after a failed one, or twice) is answered, not counted.
    {
        const std::lock_guard<std::mutex> lock(impl.checkoutMutex);
        const auto it = impl.checkedOut.find(def);
        if (it == impl.checkedOut.end()) {
            return ErrBadCallbackParam;
        }
        impl.checkedOut.erase(it);
    }
    ++impl.paramsCheckedIn;
    return fault.value_or(ErrNone);
}

// ---- Utility callbacks -----------------------------------------------------

ErrorCode CopyWorld(EffectRef ref, EffectWorld* src, EffectWorld* dst, const Rect* srcRect,
                    const Rect* dstRect) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    if (const auto fault = call->impl->Enter(Callback::CopyWorld)) {
        return *fault;
    }
    if (!valid || !detail::Usable(src) || !detail::Usable(dst) || srcRect != nullptr ||
        dstRect != nullptr) {
        return ErrBadCallbackParam;
    }
    detail::CopyOverlap(*src, *dst);
    return ErrNone;
}

ErrorCode FillWorld(EffectRef ref, const Pixel8* color, const Rect* rect, EffectWorld* world) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    if (const auto fault = call->impl->Enter(Callback::FillWorld)) {
        return *fault;
    }
    if (!valid || !detail::Usable(world)) {
        return ErrBadCallbackParam;
    }
    detail::Fill(*world, color != nullptr ? *color : Pixel8{}, rect);
    return ErrNone;
}

// Declared printf-like so that compilers check the format where it is known.
[[gnu::format(printf, 2, 3)]] ErrorCode FormatText(char* buffer, const char* format, ...) {
    CallContext* call = tCurrentCall;
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    if (const auto fault = call->impl->Enter(Callback::FormatText)) {
        return *fault;
    }
    if (buffer == nullptr || format == nullptr) {
        return ErrBadCallbackParam;
    }
    std::va_list args;
    va_start(args, format);
    // Unbounded like the host's own: the interface gives no buffer size.
    std::vsprintf(buffer, format, args);
    va_end(args);
    return ErrNone;
}

// ---- World suite -----------------------------------------------------------

ErrorCode NewWorld(EffectRef ref, std::int32_t width, std::int32_t height, std::uint8_t clear,
                   PixelFormat format, EffectWorld* world) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    if (const auto fault = impl.Enter(Callback::NewWorld)) {
        return *fault;
    }
    if (!valid || world == nullptr || width < 0 || height < 0 ||
        (format != PixelFormatArgb32 && format != PixelFormatArgb64)) {
        return ErrBadCallbackParam;
    }
    const bool deep = format == PixelFormatArgb64;
    // What the host hands out, short of the request when a test asks so.
    const std::int64_t madeWidth = std::int64_t{width} - impl.worldShortfallWidth.load();
    const std::int64_t madeHeight = std::int64_t{height} - impl.worldShortfallHeight.load();
    if (madeWidth < INT32_MIN || madeHeight < INT32_MIN) {
        return ErrBadCallbackParam;
    }
    // Rows are padded past the pixels, as the host's are, so a module that
    // assumes rowBytes == width * pixel size reads the wrong pixels.
    const std::int64_t rowLength = std::max<std::int64_t>(madeWidth, 0) * (deep ? 8 : 4);
    const std::int64_t rowBytes = (rowLength + 15) / 16 * 16 + 16;
    const std::int64_t rows = std::max<std::int64_t>(madeHeight, 0);
    if (rowBytes > INT32_MAX || rowBytes * rows > (std::int64_t{1} << 36)) {
        return ErrOutOfMemory;
    }
    auto allocation = std::make_unique<Host::Impl::Allocation>();
    if (!impl.worldsWithoutMemory.load()) {
        try {
            // Uncleared worlds hold a pattern, not zeros, so that reading a
            // pixel before writing it shows.
            allocation->bytes.assign(static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * rows, 1)),
                                     clear != 0 ? std::byte{0} : std::byte{0xA5});
        } catch (const std::bad_alloc&) {
            return ErrOutOfMemory;
        }
    }
    EffectWorld made{};
    made.flags = deep ? WorldFlagDeep : 0u;
    made.data = allocation->bytes.empty() ? nullptr : allocation->bytes.data();
    made.rowBytes = static_cast<std::int32_t>(rowBytes);
    made.width = static_cast<std::int32_t>(madeWidth);
    made.height = static_cast<std::int32_t>(madeHeight);
    made.hostPrivate = allocation.get();
    {
        const std::lock_guard<std::mutex> lock(impl.worldMutex);
        impl.worlds.emplace(allocation.get(), std::move(allocation));
    }
    *world = made;
    ++impl.worldsCreated;
    return ErrNone;
}

ErrorCode DisposeWorld(EffectRef ref, EffectWorld* world) {
    bool valid = false;
    CallContext* call = Attribute(ref, valid);
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    const auto fault = impl.Enter(Callback::DisposeWorld);
    if (!valid || world == nullptr) {
        return ErrBadCallbackParam;
    }
    {
        const std::lock_guard<std::mutex> lock(impl.worldMutex);
        const auto it = impl.worlds.find(world->hostPrivate);
        if (it == impl.worlds.end()) {
            return ErrBadCallbackParam;
        }
        impl.worlds.erase(it);
    }
    *world = EffectWorld{};
    ++impl.worldsDisposed;
    return fault.value_or(ErrNone);
}

// ---- Iterate suites --------------------------------------------------------

template <typename PixelFn>
ErrorCode IterateSuite(Callback callback, bool deep, InData* inData, EffectWorld* src,
                       const Rect* area, void* refcon, PixelFn pixelFn, EffectWorld* dst) {
    bool valid = false;
    CallContext* call = inData != nullptr ? Attribute(inData->effectRef, valid) : tCurrentCall;
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    if (const auto fault = impl.Enter(callback)) {
        return *fault;
    }
    const auto depthMatches = [deep](const EffectWorld& world) {
        return ((world.flags & WorldFlagDeep) != 0) == deep;
    };
    if (!valid || pixelFn == nullptr || !detail::Usable(dst) || !depthMatches(*dst) ||
        (src != nullptr && (!detail::Usable(src) || !depthMatches(*src)))) {
        return ErrBadCallbackParam;
    }
    return detail::IterateWorld(*impl.pool, src, area, refcon, pixelFn, *dst);
}

ErrorCode Iterate8(InData* inData, std::int32_t /*progressBase*/, std::int32_t /*progressFinal*/,
                   EffectWorld* src, const Rect* area, void* refcon, PixelFn8 pixelFn,
                   EffectWorld* dst) {
    return IterateSuite(Callback::Iterate8, false, inData, src, area, refcon, pixelFn, dst);
}

ErrorCode Iterate16(InData* inData, std::int32_t /*progressBase*/, std::int32_t /*progressFinal*/,
                    EffectWorld* src, const Rect* area, void* refcon, PixelFn16 pixelFn,
                    EffectWorld* dst) {
    return IterateSuite(Callback::Iterate16, true, inData, src, area, refcon, pixelFn, dst);
}

// ---- Suite broker ----------------------------------------------------------

const InteractCallbacks kInteract{&AddParam, &CheckoutParam, &CheckinParam};
const UtilCallbacks kUtils{&CopyWorld, &FillWorld, &FormatText};
const WorldSuite2 kWorldSuite{&NewWorld, &DisposeWorld};
const Iterate8Suite1 kIterate8Suite{&Iterate8};
const Iterate16Suite1 kIterate16Suite{&Iterate16};

// The table of a suite the host offers, or null. Names are case-sensitive:
// the 16-bit iteration suite really is spelt with a lower-case i.
const void* SuiteTable(const char* name, std::int32_t version) {
    if (std::strcmp(name, kWorldSuiteName) == 0 && version == kWorldSuiteVersion) {
        return &kWorldSuite;
    }
    if (std::strcmp(name, kIterate8SuiteName) == 0 && version == kIterateSuiteVersion) {
        return &kIterate8Suite;
    }
    if (std::strcmp(name, kIterate16SuiteName) == 0 && version == kIterateSuiteVersion) {
        return &kIterate16Suite;
    }
    return nullptr;
}

ErrorCode AcquireSuite(const char* name, std::int32_t version, const void** suite) {
    if (suite != nullptr) {
        *suite = nullptr;
    }
    CallContext* call = tCurrentCall;
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    if (const auto fault = impl.Enter(Callback::AcquireSuite)) {
        return *fault;
    }
    if (name == nullptr || suite == nullptr) {
        return ErrBadCallbackParam;
    }
    if (const auto fault = impl.AcquireFault(name)) {
        return *fault;
    }
    const void* table = SuiteTable(name, version);
    if (table == nullptr) {
        return ErrBadCallbackParam;
    }
    *suite = table;
    ++impl.suitesAcquired;
    return ErrNone;
}

ErrorCode ReleaseSuite(const char* name, std::int32_t version) {
    CallContext* call = tCurrentCall;
    if (call == nullptr) {
        return ErrBadCallbackParam;
    }
    Host::Impl& impl = *call->impl;
    const auto fault = impl.Enter(Callback::ReleaseSuite);
    if (name == nullptr || SuiteTable(name, version) == nullptr) {
        return ErrBadCallbackParam;
    }
    ++impl.suitesReleased;
    return fault.value_or(ErrNone);
}

const BasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

// ---- Registration ----------------------------------------------------------

std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

ErrorCode RegisterEffect(void* inPtr, const char* displayName, const char* matchName,
                         const char* category, const char* entryPointName, std::int32_t kind,
                         std::int32_t apiMajor, std::int32_t apiMinor, std::int32_t reserved,
                         const char* supportAddress) {
    Host::Impl* impl = tRegistering;
    if (impl == nullptr) {
        return ErrBadCallbackParam;
    }
    const auto fault = impl->Enter(Callback::Register);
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
    impl->RecordRegistration(std::move(registration));
    if (fault) {
        return *fault;
    }
    return inPtr == impl ? ErrNone : ErrBadCallbackParam;
}

void CheckTime(std::int64_t time, std::int64_t timeScale, const char* what) {
    if (timeScale <= 0 || timeScale > INT32_MAX || time < INT32_MIN || time > INT32_MAX) {
        throw Error(std::string(what) + ": time and scale must be 32-bit, scale positive");
    }
}

}  // namespace

// ---- Host ------------------------------------------------------------------

Host::Host(const Module& module) : module_(module), impl_(std::make_unique<Impl>(*this)) {
    SetThreads(static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency())));
}

Host::~Host() = default;

ErrorCode Host::Register() {
    struct Registering {
        explicit Registering(Impl* impl) : previous(tRegistering) { tRegistering = impl; }
        ~Registering() { tRegistering = previous; }
        Impl* previous;
    } registering(impl_.get());
    return module_.PluginDataEntry()(impl_.get(), &RegisterEffect);
}

ErrorCode Host::Call(std::int32_t cmd, OutData& out, const CallSettings& settings, Image* input,
                     Image* output) {
    const MainEntryFn main = module_.Main();
    return CallWith(
        [main](std::int32_t command, InData* inData, OutData* outData, ParamDef* params[],
               EffectWorld* world) { return main(command, inData, outData, params, world, nullptr); },
        cmd, out, settings, input, output);
}

ErrorCode Host::CallWith(const EntryFn& entry, std::int32_t cmd, OutData& out,
                         const CallSettings& settings, Image* input, Image* output) {
    if (settings.timeScale <= 0) {
        throw Error("Call: the time scale must be positive");
    }
    for (const auto& [index, choice] : settings.layers) {
        if (Param(index).declared.type != ParamTypeLayer) {
            throw Error("Call: layer choice for parameter " + std::to_string(index) +
                        ", which is no layer");
        }
    }
    if (cmd == CmdRender && params_.empty()) {
        throw Error("Call: a render needs the parameters set up first");
    }

    std::vector<StoredParam> added;
    Impl::CallContext call;
    call.impl = impl_.get();
    call.settings = &settings;
    call.input = input != nullptr ? input->World() : EffectWorld{};
    call.added = cmd == CmdParamsSetup ? &added : nullptr;

    std::vector<ParamDef> values;
    values.reserve(params_.size() + 1);
    for (std::size_t i = 0; i <= params_.size(); ++i) {
        values.push_back(impl_->ValueDef(static_cast<std::int32_t>(i), call, settings.time,
                                         settings.timeScale));
    }
    std::vector<ParamDef*> params;
    for (ParamDef& value : values) {
        params.push_back(&value);
    }

    InData inData{};
    inData.interact = &kInteract;
    inData.utils = &kUtils;
    inData.effectRef = reinterpret_cast<EffectRef>(&call);
    inData.currentTime = settings.time;
    inData.timeStep = settings.timeStep;
    inData.timeScale = settings.timeScale;
    inData.downsampleX = settings.downsampleX;
    inData.downsampleY = settings.downsampleY;
    inData.pixelAspectRatio = settings.pixelAspect;
    inData.basicSuite = &kBasicSuite;

    ErrorCode result = ErrNone;
    {
        const LiveCall live(call);
        result = entry(cmd, &inData, &out, params.data(),
                       output != nullptr ? &output->World() : nullptr);
    }
    if (cmd == CmdParamsSetup) {
        params_ = std::move(added);
        for (StoredParam& param : params_) {
            Rebind(param);
        }
        declaredCount_ = out.numParams;
    }
    return result;
}

ErrorCode Host::About(std::string& text) {
    OutData out{};
    const ErrorCode result = Call(CmdAbout, out);
    text.assign(out.returnMessage, strnlen(out.returnMessage, kReturnMessageSize));
    return result;
}

ErrorCode Host::GlobalSetup(OutData& out) {
    return Call(CmdGlobalSetup, out);
}

ErrorCode Host::SetupParams() {
    OutData out{};
    return Call(CmdParamsSetup, out);
}

ErrorCode Host::Render(const CallSettings& settings, Image& input, Image& output) {
    output.Clear();
    OutData out{};
    return Call(CmdRender, out, settings, &input, &output);
}

const StoredParam& Host::Param(std::int32_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) > params_.size()) {
        throw Error("no parameter " + std::to_string(index));
    }
    return params_[static_cast<std::size_t>(index - 1)];
}

void Host::SetValue(std::int32_t index, std::int32_t value) {
    StoredParam& param = impl_->MutableParam(index);
    param.value = value;
    param.keys.clear();
    param.ease = Ease::Linear;
}

void Host::SetKeys(std::int32_t index, std::vector<Key> keys, Ease ease) {
    StoredParam& param = impl_->MutableParam(index);
    for (const Key& key : keys) {
        CheckTime(key.time, key.timeScale, "SetKeys");
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return detail::Earlier(a.time, a.timeScale, b.time, b.timeScale);
    });
    param.keys = std::move(keys);
    param.ease = ease;
}

void Host::SetLayer(std::int32_t index, LayerChoice choice) {
    StoredParam& param = impl_->MutableParam(index);
    if (param.declared.type != ParamTypeLayer) {
        throw Error("SetLayer: parameter " + std::to_string(index) + " is no layer");
    }
    param.layer = choice;
}

std::int32_t Host::ValueAt(std::int32_t index, std::int64_t time, std::int64_t timeScale) const {
    const StoredParam& param = Param(index);
    CheckTime(time, timeScale, "ValueAt");
    return param.keys.empty() ? param.value
                              : detail::Interpolate(param.keys, param.ease, time, timeScale);
}

void Host::SetThreads(std::int32_t count) {
    if (count < 1) {
        throw Error("SetThreads: at least one thread");
    }
    impl_->pool.reset();
    impl_->pool = std::make_unique<detail::WorkerPool>(count - 1);
    impl_->threads = count;
}

std::int32_t Host::Threads() const {
    return impl_->threads;
}

Accounts Host::Accounting() const {
    Accounts accounts;
    accounts.suitesAcquired = impl_->suitesAcquired.load();
    accounts.suitesReleased = impl_->suitesReleased.load();
    accounts.paramsCheckedOut = impl_->paramsCheckedOut.load();
    accounts.paramsCheckedIn = impl_->paramsCheckedIn.load();
    accounts.worldsCreated = impl_->worldsCreated.load();
    accounts.worldsDisposed = impl_->worldsDisposed.load();
    for (std::size_t i = 0; i < kCallbackCount; ++i) {
        accounts.calls[i] = impl_->calls[i].load();
    }
    return accounts;
}

void Host::ResetAccounting() {
    for (auto* counter : {&impl_->suitesAcquired, &impl_->suitesReleased, &impl_->paramsCheckedOut,
                          &impl_->paramsCheckedIn, &impl_->worldsCreated, &impl_->worldsDisposed}) {
        counter->store(0);
    }
    for (auto& calls : impl_->calls) {
        calls.store(0);
    }
}

void Host::FailNthCall(Callback callback, std::int64_t nth, ErrorCode code) {
    if (nth < 1) {
        throw Error("FailNthCall: calls count from 1");
    }
    const std::lock_guard<std::mutex> lock(impl_->faultMutex);
    impl_->faults.push_back({callback, nth, code});
}

void Host::FailAcquire(const std::string& suiteName, ErrorCode code) {
    const std::lock_guard<std::mutex> lock(impl_->faultMutex);
    impl_->acquireFaults[suiteName] = code;
}

void Host::ClearFaults() {
    const std::lock_guard<std::mutex> lock(impl_->faultMutex);
    impl_->faults.clear();
    impl_->acquireFaults.clear();
}

void Host::SetNewWorldWithoutMemory(bool on) {
    impl_->worldsWithoutMemory.store(on);
}

void Host::SetNewWorldShortfall(std::int32_t width, std::int32_t height) {
    impl_->worldShortfallWidth.store(width);
    impl_->worldShortfallHeight.store(height);
}

}  // namespace hostsim
