#pragma once
// The worker pool: threads that share the rows of pixel iterations.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/Errors.h"

namespace hostsim::detail {

// Threads that take rows of pixel iterations. Any number of iterations may
// be in flight at once: the thread that asks for one works on its rows too,
// so it finishes even when every worker is busy elsewhere.
class WorkerPool {
public:
    explicit WorkerPool(std::int32_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs rowFn(row) once for every row in [0, rows) on the workers and the
    // calling thread and returns the first non-zero code; once a row fails,
    // rows not yet started are skipped.
    ErrorCode ForEachRow(std::int32_t rows, const std::function<ErrorCode(std::int32_t)>& rowFn);

    // Threads besides the calling one; 0 runs everything on the caller.
    std::size_t Workers() const { return threads_.size(); }

private:
    void Work();
    // Wakes every thread, lets it finish its task and joins it.
    void Stop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace hostsim::detail
