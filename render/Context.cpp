/*
 * Borrows suites, a checked-out layer and a scratch world from the host and gives them back
 * through destructors. Suite requests go through a table of slots that asks the broker on first
 * use; the scratch world and both pixel iterations take their suites from there. The guards hold a
 * reference to the render context, so the context must outlive them. Host errors from checkouts,
 * worlds and iterations come back as codes, while a suite that cannot be had is thrown as
 * HostFailure.
 */
#include "render/Context.h"

#include <cstring>

#include "render/HostFailure.h"

namespace mvs {
namespace {

// The values index slots_, so their order must match the initializer in SuiteCache's constructor;
// a mismatch would cast one suite's table to another's type.
enum SuiteSlot : std::size_t { SlotWorld, SlotIterate8, SlotIterate16 };

// Left undefined so that asking for a table type without a slot fails to compile.
template <class Table>
struct SuiteSlotOf;
template <>
struct SuiteSlotOf<WorldSuite2> {
    static constexpr std::size_t kSlot = SlotWorld;
};
template <>
struct SuiteSlotOf<Iterate8Suite1> {
    static constexpr std::size_t kSlot = SlotIterate8;
};
template <>
struct SuiteSlotOf<Iterate16Suite1> {
    static constexpr std::size_t kSlot = SlotIterate16;
};

}  // namespace

SuiteCache::SuiteCache(const BasicSuite* broker)
    : broker_(broker),
      slots_{{{kWorldSuiteName, kWorldSuiteVersion, nullptr},
              {kIterate8SuiteName, kIterateSuiteVersion, nullptr},
              {kIterate16SuiteName, kIterateSuiteVersion, nullptr}}} {
    // Throwing here means the destructor never runs for this object, so it can use broker_ without
    // a null test.
    if (broker_ == nullptr) {
        throw HostFailure{ErrBadCallbackParam};
    }
}

SuiteCache::~SuiteCache() {
    for (const Slot& slot : slots_) {
        if (slot.table != nullptr) {
            broker_->ReleaseSuite(slot.name, slot.version);
        }
    }
}

// Get<Iterate8Suite1>(), for example, arrives with index 1: the first call asks the broker, later
// ones return the stored pointer.
const void* SuiteCache::Get(std::size_t index) {
    Slot& slot = slots_[index];
    if (slot.table == nullptr) {
        const void* table = nullptr;
        if (broker_->AcquireSuite(slot.name, slot.version, &table) != ErrNone || table == nullptr) {
            throw HostFailure{ErrBadCallbackParam};
        }
        // Stored only after success: a failed slot stays null, so the destructor skips it and a
        // later call asks the broker again.
        slot.table = table;
    }
    return slot.table;
}

template <class Table>
const Table& SuiteCache::Get() {
    return *static_cast<const Table*>(Get(SuiteSlotOf<Table>::kSlot));
}

// The template's body is visible only in this source file, so these instantiations are what other
// files link against.
template const WorldSuite2& SuiteCache::Get<WorldSuite2>();
template const Iterate8Suite1& SuiteCache::Get<Iterate8Suite1>();
template const Iterate16Suite1& SuiteCache::Get<Iterate16Suite1>();

LayerCheckout::LayerCheckout(RenderContext& context, std::int32_t index)
    : context_(context),
      index_(index),
      time_(context.inData->currentTime),
      timeStep_(context.inData->timeStep),
      timeScale_(context.inData->timeScale) {
    std::memset(&def_, 0, sizeof def_);
}

// The check-in's code is lost here; a caller that needs it calls Checkin itself first.
LayerCheckout::~LayerCheckout() {
    Checkin();
}

ErrorCode LayerCheckout::Checkout() {
    if (checkedOut_) {
        if (const ErrorCode err = Checkin()) {
            return err;
        }
    }
    const InData& in = *context_.inData;
    const ErrorCode err =
        in.interact->CheckoutParam(in.effectRef, index_, time_, timeStep_, timeScale_, &def_);
    if (err == ErrNone) {
        checkedOut_ = true;
    }
    return err;
}

// The pointer leads into def_, which Checkin zeroes, so it must not be used after a check-in or a
// new Checkout.
EffectWorld* LayerCheckout::World() {
    if (checkedOut_ && def_.u.layer.world.data != nullptr) {
        return &def_.u.layer.world;
    }
    return nullptr;
}

ErrorCode LayerCheckout::Checkin() {
    if (!checkedOut_) {
        return ErrNone;
    }
    const InData& in = *context_.inData;
    const ErrorCode err = in.interact->CheckinParam(in.effectRef, &def_);
    std::memset(&def_, 0, sizeof def_);
    // Cleared even when the host reports an error, so a check-in is attempted once per checkout
    // and the destructor does not repeat it.
    checkedOut_ = false;
    return err;
}

ScratchWorld::ScratchWorld(RenderContext& context) : context_(context) {
    std::memset(&world_, 0, sizeof world_);
}

ScratchWorld::~ScratchWorld() {
    Dispose();
}

ErrorCode ScratchWorld::Create(std::int32_t width, std::int32_t height, PixelFormat format,
                               bool clear) {
    if (allocated_) {
        if (const ErrorCode err = Dispose()) {
            return err;
        }
    }
    // Kept so that Dispose, which may run in a destructor, never has to ask
    // the cache (and so can never raise).
    suite_ = &context_.suites.Get<WorldSuite2>();
    const ErrorCode err =
        suite_->NewWorld(context_.inData->effectRef, width, height, clear ? 1 : 0, format, &world_);
    if (err == ErrNone) {
        allocated_ = true;
    }
    return err;
}

EffectWorld* ScratchWorld::World() {
    return allocated_ && world_.data != nullptr ? &world_ : nullptr;
}

ErrorCode ScratchWorld::Dispose() {
    if (!allocated_) {
        return ErrNone;
    }
    const ErrorCode err = suite_->DisposeWorld(context_.inData->effectRef, &world_);
    std::memset(&world_, 0, sizeof world_);
    // As with the layer, a failed disposal is not tried again, and the next Create starts from a
    // zeroed record.
    allocated_ = false;
    return err;
}

namespace {

template <class Suite, class PixelFn>
ErrorCode IterateWith(RenderContext& context, std::int32_t progressBase, std::int32_t progressFinal,
                      EffectWorld* src, const Rect* area, void* refcon, PixelFn pixelFn,
                      EffectWorld* dst) {
    return context.suites.Get<Suite>().Iterate(context.inData, progressBase, progressFinal, src,
                                               area, refcon, pixelFn, dst);
}

}  // namespace

ErrorCode Iterate16(RenderContext& context, std::int32_t progressBase, std::int32_t progressFinal,
                    EffectWorld* src, const Rect* area, void* refcon, PixelFn16 pixelFn,
                    EffectWorld* dst) {
    return IterateWith<Iterate16Suite1>(context, progressBase, progressFinal, src, area, refcon,
                                        pixelFn, dst);
}

ErrorCode Iterate8(RenderContext& context, std::int32_t progressBase, std::int32_t progressFinal,
                   EffectWorld* src, const Rect* area, void* refcon, PixelFn8 pixelFn,
                   EffectWorld* dst) {
    return IterateWith<Iterate8Suite1>(context, progressBase, progressFinal, src, area, refcon,
                                       pixelFn, dst);
}

}  // namespace mvs
