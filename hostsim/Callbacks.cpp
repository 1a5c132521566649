// The interaction callbacks (parameters) and the utility callbacks (copy,
// fill, text). Each enters through the call registry first.

#include "hostsim/Callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "hostsim/Calls.h"
#include "hostsim/State.h"
#include "hostsim/World.h"

namespace hostsim::detail {
namespace {

// ---- Interaction callbacks -------------------------------------------------

ErrorCode AddParam(EffectRef ref, std::int32_t index, ParamDef* def) {
    const Entry entry = Enter(Callback::AddParam, ref);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    if (!entry.named || index != -1 || def == nullptr || entry.call->added == nullptr) {
        return ErrBadCallbackParam;
    }
    // The texts are rebound once the list has its final place in memory.
    entry.call->added->push_back(ParamStore::FromDeclaration(*def));
    return ErrNone;
}

ErrorCode CheckoutParam(EffectRef ref, std::int32_t index, std::int32_t time,
                        std::int32_t /*timeStep*/, std::int32_t timeScale, ParamDef* def) {
    const Entry entry = Enter(Callback::CheckoutParam, ref);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    const CallContext& call = *entry.call;
    HostState& state = *call.state;
    if (!entry.named || def == nullptr || timeScale <= 0 || index < 0 ||
        static_cast<std::size_t>(index) > state.params.Size()) {
        return ErrBadCallbackParam;
    }
    *def = state.params.ValueDef(index, call.input, call.settings->layers, time, timeScale);
    state.ledger.LendRecord(def);
    return ErrNone;
}

ErrorCode CheckinParam(EffectRef ref, ParamDef* def) {
    const Entry entry = Enter(Callback::CheckinParam, ref);
    if (entry.call == nullptr || !entry.named || def == nullptr) {
        return ErrBadCallbackParam;
    }
    // Only what was lent can come back: checking in a record that holds no
    // checkout (after a failed one, or twice) is answered, not counted.
    if (!entry.call->state->ledger.TakeBackRecord(def)) {
        return ErrBadCallbackParam;
    }
    return entry.fault.value_or(ErrNone);
}

// ---- Utility callbacks -----------------------------------------------------

ErrorCode CopyWorld(EffectRef ref, EffectWorld* src, EffectWorld* dst, const Rect* srcRect,
                    const Rect* dstRect) {
    const Entry entry = Enter(Callback::CopyWorld, ref);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    if (!entry.named || !Usable(src) || !Usable(dst) || srcRect != nullptr || dstRect != nullptr) {
        return ErrBadCallbackParam;
    }
    CopyOverlap(*entry.call->state->pool, *src, *dst);
    return ErrNone;
}

ErrorCode FillWorld(EffectRef ref, const Pixel8* color, const Rect* rect, EffectWorld* world) {
    const Entry entry = Enter(Callback::FillWorld, ref);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    if (!entry.named || !Usable(world)) {
        return ErrBadCallbackParam;
    }
    Fill(*entry.call->state->pool, *world, color != nullptr ? *color : Pixel8{}, rect);
    return ErrNone;
}

// Declared printf-like so that compilers check the format where it is known.
[[gnu::format(printf, 2, 3)]] ErrorCode FormatText(char* buffer, const char* format, ...) {
    const Entry entry = Enter(Callback::FormatText);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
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

const InteractCallbacks kInteract{&AddParam, &CheckoutParam, &CheckinParam};
const UtilCallbacks kUtils{&CopyWorld, &FillWorld, &FormatText};

}  // namespace

const InteractCallbacks& InteractTable() {
    return kInteract;
}

const UtilCallbacks& UtilTable() {
    return kUtils;
}

}  // namespace hostsim::detail
