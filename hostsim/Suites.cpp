// The world suite, the two iteration suites and the broker that lends them.
// Each entry enters through the call registry first.

#include "hostsim/Suites.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "hostsim/Calls.h"
#include "hostsim/Iterate.h"
#include "hostsim/State.h"
#include "hostsim/World.h"

namespace hostsim::detail {
namespace {

// ---- World suite -----------------------------------------------------------

ErrorCode NewWorld(EffectRef ref, std::int32_t width, std::int32_t height, std::uint8_t clear,
                   PixelFormat format, EffectWorld* world) {
    const Entry entry = Enter(Callback::NewWorld, ref);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    if (!entry.named || world == nullptr || width < 0 || height < 0 ||
        (format != PixelFormatArgb32 && format != PixelFormatArgb64)) {
        return ErrBadCallbackParam;
    }
    HostState& state = *entry.call->state;
    const bool deep = format == PixelFormatArgb64;
    // What the host hands out, short of the request when a test asks so.
    const std::int64_t madeWidth = std::int64_t{width} - state.worldShortfallWidth.load();
    const std::int64_t madeHeight = std::int64_t{height} - state.worldShortfallHeight.load();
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
    auto memory = std::make_unique<WorldMemory>();
    if (!state.worldsWithoutMemory.load()) {
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * rows, 1));
        memory->bytes = state.blocks.Take(size);
        if (memory->bytes == nullptr) {
            return ErrOutOfMemory;
        }
        memory->size = size;
        // Uncleared worlds hold a pattern, not zeros (nor what a world
        // disposed earlier left in the block), so that reading a pixel
        // before writing it shows. Written on the workers, as a host clears:
        // a frame-sized world is tens of megabytes.
        if (clear != 0 || state.patternedWorlds.load()) {
            FillBytes(*state.pool, memory->bytes.get(), size,
                      clear != 0 ? std::byte{0} : std::byte{0xA5});
        }
    }
    EffectWorld made{};
    made.flags = deep ? WorldFlagDeep : 0u;
    made.data = memory->bytes.get();
    made.rowBytes = static_cast<std::int32_t>(rowBytes);
    made.width = static_cast<std::int32_t>(madeWidth);
    made.height = static_cast<std::int32_t>(madeHeight);
    made.hostPrivate = memory.get();
    state.ledger.LendWorld(std::move(memory));
    *world = made;
    return ErrNone;
}

ErrorCode DisposeWorld(EffectRef ref, EffectWorld* world) {
    const Entry entry = Enter(Callback::DisposeWorld, ref);
    if (entry.call == nullptr || !entry.named || world == nullptr) {
        return ErrBadCallbackParam;
    }
    HostState& state = *entry.call->state;
    std::unique_ptr<WorldMemory> memory = state.ledger.TakeBackWorld(world->hostPrivate);
    if (memory == nullptr) {
        return ErrBadCallbackParam;
    }
    state.blocks.Give(std::move(memory->bytes), memory->size);
    *world = EffectWorld{};
    return entry.fault.value_or(ErrNone);
}

// ---- Iterate suites --------------------------------------------------------

template <typename PixelFn>
ErrorCode IterateSuite(Callback callback, bool deep, InData* inData, EffectWorld* src,
                       const Rect* area, void* refcon, PixelFn pixelFn, EffectWorld* dst) {
    const Entry entry = Enter(callback, inData != nullptr ? inData->effectRef : nullptr);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    const auto depthMatches = [deep](const EffectWorld& world) {
        return ((world.flags & WorldFlagDeep) != 0) == deep;
    };
    if (!entry.named || pixelFn == nullptr || !Usable(dst) || !depthMatches(*dst) ||
        (src != nullptr && (!Usable(src) || !depthMatches(*src)))) {
        return ErrBadCallbackParam;
    }
    return IterateWorld(*entry.call->state->pool, src, area, refcon, pixelFn, *dst);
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
    const Entry entry = Enter(Callback::AcquireSuite);
    if (const auto refusal = entry.Refusal()) {
        return *refusal;
    }
    if (name == nullptr || suite == nullptr) {
        return ErrBadCallbackParam;
    }
    HostState& state = *entry.call->state;
    if (const auto fault = state.faults.AcquireFault(name)) {
        return *fault;
    }
    const void* table = SuiteTable(name, version);
    if (table == nullptr) {
        return ErrBadCallbackParam;
    }
    *suite = table;
    state.ledger.LendSuite();
    return ErrNone;
}

ErrorCode ReleaseSuite(const char* name, std::int32_t version) {
    const Entry entry = Enter(Callback::ReleaseSuite);
    if (entry.call == nullptr || name == nullptr || SuiteTable(name, version) == nullptr) {
        return ErrBadCallbackParam;
    }
    entry.call->state->ledger.TakeBackSuite();
    return entry.fault.value_or(ErrNone);
}

const BasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

}  // namespace

const BasicSuite& BasicSuiteTable() {
    return kBasicSuite;
}

}  // namespace hostsim::detail
