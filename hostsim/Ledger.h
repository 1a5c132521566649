#pragma once
// The ledger: every call the module makes to the host, and every resource
// the host lent it (suites, parameter records, worlds) and got back.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "host/Params.h"

namespace hostsim {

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

    std::int64_t Calls(Callback callback) const {
        return calls[static_cast<std::size_t>(callback)];
    }
    bool Balanced() const {
        return suitesAcquired == suitesReleased && paramsCheckedOut == paramsCheckedIn &&
               worldsCreated == worldsDisposed;
    }
};

namespace detail {

// Pixel memory of a world made by NewWorld; its address is the world's
// hostPrivate.
struct WorldMemory {
    std::unique_ptr<std::byte[]> bytes;  // null for a world without memory
    std::size_t size = 0;                // bytes behind bytes
};

// Safe to use from every thread at once. A release that the host answers
// with an error (an injected fault) still takes the resource back: the
// module's guard has no way to try again, so a resource kept on a failing
// release would be a leak the module could do nothing about, and the
// accounts would blame it for the host's own failure.
class Ledger {
public:
    void CountCall(Callback callback);

    void LendSuite();
    void TakeBackSuite();

    // Records by address: what CheckoutParam filled and CheckinParam must
    // pass back. TakeBackRecord is false, and counts nothing, for a record
    // that holds no checkout.
    void LendRecord(const ParamDef* record);
    bool TakeBackRecord(const ParamDef* record);

    // Worlds by their hostPrivate. TakeBackWorld hands the memory back to
    // the host; it is null, and counts nothing, for a world the host did not
    // lend or already got back.
    void LendWorld(std::unique_ptr<WorldMemory> memory);
    std::unique_ptr<WorldMemory> TakeBackWorld(const void* hostPrivate);

    Accounts Snapshot() const;
    // Zeroes the counts; what is still lent stays lent.
    void Reset();

private:
    std::array<std::atomic<std::int64_t>, kCallbackCount> calls_{};
    std::atomic<std::int64_t> suitesAcquired_{0}, suitesReleased_{0};
    std::atomic<std::int64_t> paramsCheckedOut_{0}, paramsCheckedIn_{0};
    std::atomic<std::int64_t> worldsCreated_{0}, worldsDisposed_{0};

    std::mutex recordMutex_;
    std::multiset<const ParamDef*> records_;

    std::mutex worldMutex_;
    std::map<const void*, std::unique_ptr<WorldMemory>> worlds_;
};

}  // namespace detail
}  // namespace hostsim
