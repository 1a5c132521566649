// Rows of pixel iterations shared between the pool's threads and the
// threads that ask.

#include "hostsim/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "hostsim/Error.h"

namespace hostsim::detail {
namespace {

// One iteration's rows, shared by the threads that work on it. It lives as
// long as any queued task refers to it; rowFn is only called while the
// asking thread waits in ForEachRow, so what it captures outlives every call.
struct RowJob {
    std::int32_t rows = 0;
    const std::function<ErrorCode(std::int32_t)>* rowFn = nullptr;
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int32_t> finished{0};
    std::atomic<ErrorCode> firstError{ErrNone};
    std::mutex mutex;
    std::condition_variable done;

    void Run() {
        for (std::int32_t row = next++; row < rows; row = next++) {
            if (firstError.load() == ErrNone) {
                if (const ErrorCode err = (*rowFn)(row)) {
                    ErrorCode expected = ErrNone;
                    firstError.compare_exchange_strong(expected, err);
                }
            }
            if (++finished == rows) {
                const std::lock_guard<std::mutex> lock(mutex);
                done.notify_all();
            }
        }
    }
};

}  // namespace

WorkerPool::WorkerPool(std::int32_t workers) {
    try {
        for (std::int32_t i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error& e) {
        // A vector of joinable threads must not be destroyed: the threads
        // that did start are stopped and joined before the caller hears.
        const std::size_t started = threads_.size();
        Stop();
        throw ThreadsUnavailable("cannot start " + std::to_string(workers) +
                                 (workers == 1 ? " thread" : " threads") +
                                 " of the pixel iteration (" + std::to_string(started) +
                                 " started): " + e.code().message());
    }
}

WorkerPool::~WorkerPool() {
    Stop();
}

void WorkerPool::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

ErrorCode WorkerPool::ForEachRow(std::int32_t rows,
                                 const std::function<ErrorCode(std::int32_t)>& rowFn) {
    auto job = std::make_shared<RowJob>();
    job->rows = rows;
    job->rowFn = &rowFn;
    // One task per worker that can usefully help; the caller takes the rest.
    const std::size_t helpers =
        std::min(threads_.size(), static_cast<std::size_t>(std::max(rows - 1, 0)));
    if (helpers > 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < helpers; ++i) {
                tasks_.emplace_back([job] { job->Run(); });
            }
        }
        wake_.notify_all();
    }
    job->Run();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished.load() == rows; });
    return job->firstError.load();
}

}  // namespace hostsim::detail
