// Counting calls and the resources lent and given back.

#include "hostsim/Ledger.h"

#include <utility>

namespace hostsim {

// The switch has no default, so a compiler can warn when a new enumerator lacks its name.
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
    // Reached only by a value outside the enumeration.
    return "?";
}

namespace detail {

void Ledger::CountCall(Callback callback) {
    // The enumerator's value is the index, so kCallbackCount must grow with the enumeration. The
    // counter is atomic and needs no lock.
    ++calls_[static_cast<std::size_t>(callback)];
}

void Ledger::LendSuite() {
    ++suitesAcquired_;
}

void Ledger::TakeBackSuite() {
    ++suitesReleased_;
}

void Ledger::LendRecord(const ParamDef* record) {
    {
        const std::lock_guard<std::mutex> lock(recordMutex_);
        // One address may be lent several times. The multiset keeps an entry for each checkout,
        // and each needs its own return.
        records_.insert(record);
    }
    ++paramsCheckedOut_;
}

bool Ledger::TakeBackRecord(const ParamDef* record) {
    {
        const std::lock_guard<std::mutex> lock(recordMutex_);
        const auto it = records_.find(record);
        if (it == records_.end()) {
            return false;
        }
        // Erasing by iterator removes a single entry. Erasing by value would drop them all: a
        // record lent twice and returned once must still be held once.
        records_.erase(it);
    }
    ++paramsCheckedIn_;
    return true;
}

void Ledger::LendWorld(std::unique_ptr<WorldMemory> memory) {
    {
        const std::lock_guard<std::mutex> lock(worldMutex_);
        // The key is the address of the WorldMemory itself, which stays the same when its
        // ownership moves into the map.
        const void* key = memory.get();
        worlds_.emplace(key, std::move(memory));
    }
    ++worldsCreated_;
}

// The pointer serves only as a key and is not dereferenced, so an unknown or null one just finds
// nothing.
std::unique_ptr<WorldMemory> Ledger::TakeBackWorld(const void* hostPrivate) {
    std::unique_ptr<WorldMemory> memory;
    {
        const std::lock_guard<std::mutex> lock(worldMutex_);
        const auto it = worlds_.find(hostPrivate);
        if (it == worlds_.end()) {
            return nullptr;
        }
        // Ownership must leave the map before the erase, which would otherwise free the memory.
        // The caller then decides when it goes, outside the lock.
        memory = std::move(it->second);
        worlds_.erase(it);
    }
    ++worldsDisposed_;
    return memory;
}

// The counters are read one after another, not as one step, so the figures fit together only while
// no other thread is counting.
Accounts Ledger::Snapshot() const {
    Accounts accounts;
    accounts.suitesAcquired = suitesAcquired_.load();
    accounts.suitesReleased = suitesReleased_.load();
    accounts.paramsCheckedOut = paramsCheckedOut_.load();
    accounts.paramsCheckedIn = paramsCheckedIn_.load();
    accounts.worldsCreated = worldsCreated_.load();
    accounts.worldsDisposed = worldsDisposed_.load();
    for (std::size_t i = 0; i < kCallbackCount; ++i) {
        accounts.calls[i] = calls_[i].load();
    }
    return accounts;
}

// A resource lent before the reset and returned after it counts only as returned: one such world
// gives 0 created and 1 disposed, and Balanced is false.
void Ledger::Reset() {
    for (auto* counter : {&suitesAcquired_, &suitesReleased_, &paramsCheckedOut_, &paramsCheckedIn_,
                          &worldsCreated_, &worldsDisposed_}) {
        counter->store(0);
    }
    for (auto& calls : calls_) {
        calls.store(0);
    }
}

}  // namespace detail
}  // namespace hostsim
