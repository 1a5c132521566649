#pragma once
// Faults injected on demand, so tests can walk every failure path of the
// module: the nth call of a callback, or every acquisition of one suite.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/Errors.h"
#include "hostsim/Ledger.h"

namespace hostsim::detail {

// Safe to use from every thread at once.
class Faults {
public:
    // The nth call of callback from now on (1-based) fails with code.
    void FailNthCall(Callback callback, std::int64_t nth, ErrorCode code);
    void FailAcquire(const std::string& suiteName, ErrorCode code);
    void Clear();

    // Counts one call of callback toward every fault planned for it and
    // answers the code of the first one due now (each fires once).
    std::optional<ErrorCode> Due(Callback callback);
    // The code every acquisition of the named suite fails with, if any.
    std::optional<ErrorCode> AcquireFault(const char* suiteName) const;

private:
    struct Planned {
        Callback callback;
        std::int64_t remaining;
        ErrorCode code;
    };

    mutable std::mutex mutex_;
    std::vector<Planned> planned_;
    std::map<std::string, ErrorCode, std::less<>> acquire_;
};

}  // namespace hostsim::detail
