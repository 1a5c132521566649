#pragma once
// One render's host records and the guards that hold what the render
// borrows from the host: suites, the checked-out gradient layer and the
// scratch world. Every guard gives its resource back in its destructor, on
// every way out of the render, exceptions included; destructors never throw.

#include <array>
#include <cstdint>

#include "host/Records.h"

namespace mvs {

// Suite tables acquired through the host's broker, each at most once, all
// released when the cache goes.
class SuiteCache {
public:
    // A null broker raises HostFailure{ErrBadCallbackParam}.
    explicit SuiteCache(const BasicSuite* broker);
    ~SuiteCache();
    SuiteCache(const SuiteCache&) = delete;
    SuiteCache& operator=(const SuiteCache&) = delete;

    // The suite's table, acquired on first use. A failed acquisition (an
    // error code or a null table) raises HostFailure{ErrBadCallbackParam}.
    template <class Table>
    const Table& Get();

private:
    struct Slot {
        const char* name;
        std::int32_t version;
        const void* table;
    };
    const void* Get(std::size_t slot);

    const BasicSuite* broker_;
    std::array<Slot, 3> slots_;
};

struct RenderContext {
    InData* inData;
    OutData* outData;
    ParamDef** params;
    EffectWorld* output;
    // Every suite the render uses, the iterations' included: each acquired
    // at most once a render and released when the context goes.
    SuiteCache suites;
};

// A layer parameter checked out at the frame's time.
class LayerCheckout {
public:
    LayerCheckout(RenderContext& context, std::int32_t index);
    ~LayerCheckout();
    LayerCheckout(const LayerCheckout&) = delete;
    LayerCheckout& operator=(const LayerCheckout&) = delete;

    // Checks in a previous checkout first. Returns the host's code.
    ErrorCode Checkout();
    // The layer's pixels, or null when nothing is checked out or the user
    // chose no layer.
    EffectWorld* World();
    // A no-op returning 0 when nothing is checked out.
    ErrorCode Checkin();

private:
    bool checkedOut_ = false;
    RenderContext& context_;
    std::int32_t index_;
    ParamDef def_;
    std::int32_t time_, timeStep_, timeScale_;
};

// A world allocated through the host's world suite.
class ScratchWorld {
public:
    explicit ScratchWorld(RenderContext& context);
    ~ScratchWorld();
    ScratchWorld(const ScratchWorld&) = delete;
    ScratchWorld& operator=(const ScratchWorld&) = delete;

    // Disposes a previous world first. Returns the host's code; raises when
    // the world suite cannot be had.
    ErrorCode Create(std::int32_t width, std::int32_t height, PixelFormat format, bool clear);
    // The world, or null when none is allocated or it came without pixels.
    EffectWorld* World();
    // A no-op returning 0 when nothing is allocated.
    ErrorCode Dispose();

private:
    bool allocated_ = false;
    RenderContext& context_;
    const WorldSuite2* suite_ = nullptr;
    EffectWorld world_;
};

// The host's pixel iteration through the render's suite cache: the suite
// of each depth is acquired at the render's first iteration of that depth
// and released with the render, however many iterations it runs. Arguments
// are passed to the suite unchanged, inData being the context's. A suite
// that cannot be had raises HostFailure{ErrBadCallbackParam}. The render's
// thread only: the cache takes no lock.
ErrorCode Iterate16(RenderContext& context, std::int32_t progressBase, std::int32_t progressFinal,
                    EffectWorld* src, const Rect* area, void* refcon, PixelFn16 pixelFn,
                    EffectWorld* dst);
ErrorCode Iterate8(RenderContext& context, std::int32_t progressBase, std::int32_t progressFinal,
                   EffectWorld* src, const Rect* area, void* refcon, PixelFn8 pixelFn,
                   EffectWorld* dst);

// Either depth's iteration, chosen by the pixel function's type.
inline ErrorCode Iterate(RenderContext& context, std::int32_t progressBase,
                         std::int32_t progressFinal, EffectWorld* src, const Rect* area,
                         void* refcon, PixelFn16 pixelFn, EffectWorld* dst) {
    return Iterate16(context, progressBase, progressFinal, src, area, refcon, pixelFn, dst);
}
inline ErrorCode Iterate(RenderContext& context, std::int32_t progressBase,
                         std::int32_t progressFinal, EffectWorld* src, const Rect* area,
                         void* refcon, PixelFn8 pixelFn, EffectWorld* dst) {
    return Iterate8(context, progressBase, progressFinal, src, area, refcon, pixelFn, dst);
}

}  // namespace mvs
