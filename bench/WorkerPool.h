#pragma once
// The threads that play the host's iteration in the benchmarks: the
// stand-in's own worker pool, one for the whole binary, with a thread for
// every core besides the asking one. Run(count, fn) calls fn(index) once for
// every index below count on those threads and the calling one, and returns
// when all calls have.

#include <cstdint>
#include <functional>
#include <thread>

#include "hostsim/WorkerPool.h"

namespace bench {

inline std::int32_t Cores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<std::int32_t>(cores);
}

class AllCoresPool {
public:
    AllCoresPool() : pool_(Cores() - 1) {}

    void Run(std::int32_t count, const std::function<void(std::int32_t)>& fn) {
        pool_.ForEachRow(count, [&fn](std::int32_t index) {
            fn(index);
            return ErrNone;
        });
    }

    hostsim::detail::WorkerPool& Pool() { return pool_; }

private:
    hostsim::detail::WorkerPool pool_;
};

inline AllCoresPool& AllCores() {
    static AllCoresPool pool;
    return pool;
}

}  // namespace bench
