// Fault injection: which call fails, and with what.

#include "hostsim/Faults.h"

#include "hostsim/Error.h"

namespace hostsim::detail {

// Keeps two kinds of planned failure behind one mutex: countdowns per callback, which Due steps
// and removes as they fire, and codes per suite name, which stay until Clear.
void Faults::FailNthCall(Callback callback, std::int64_t nth, ErrorCode code) {
    if (nth < 1) {
        throw Error("FailNthCall: calls count from 1");
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    planned_.push_back({callback, nth, code});
}

void Faults::FailAcquire(const std::string& suiteName, ErrorCode code) {
    const std::lock_guard<std::mutex> lock(mutex_);
    acquire_[suiteName] = code;
}

void Faults::Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    planned_.clear();
    acquire_.clear();
}

std::optional<ErrorCode> Faults::Due(Callback callback) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<ErrorCode> due;
    for (auto it = planned_.begin(); it != planned_.end();) {
        // Only faults planned for this callback count down: one with nth 3 goes to 2, 1, then 0
        // and fires on the third call.
        if (it->callback == callback && --it->remaining == 0) {
            // When several reach 0 on the same call, the earliest planned gives the code, yet all
            // of them are used up.
            if (!due) {
                due = it->code;
            }
            it = planned_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

std::optional<ErrorCode> Faults::AcquireFault(const char* suiteName) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = acquire_.find(suiteName);
    if (it == acquire_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace hostsim::detail
